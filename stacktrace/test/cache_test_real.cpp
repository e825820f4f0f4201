// The symbol cache with the real engine: the same texts as without it, modules loaded and
// unloaded while it holds a session, and many threads resolving through it at once.
#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "chain.hpp"
#include "zorvic/stacktrace/frame.hpp"
#include "zorvic/stacktrace/stacktrace.hpp"
#include "zorvic/stacktrace/symbol_cache.hpp"

namespace {

namespace st = zorvic::stacktrace;
using st::frame;

struct lookups {
  std::string text, name, file;
  unsigned line;
  bool operator==(const lookups& o) const {
    return text == o.text && name == o.name && file == o.file && line == o.line;
  }
};

lookups look_up(const frame& f) { return {st::to_string(f), f.name(), f.source_file(), f.source_line()}; }

// Frames of every kind: captured in the executable and in the test library, given function
// addresses, an address in a module but in no function, one in no module at all, and frames in
// the C and C++ runtimes.
std::vector<frame> frames_of_every_kind() {
  zorvic_test_chain::two_lines r;
  zorvic_test_chain::exe_two_line_caller(&r);
  std::vector<frame> frames(r.trace.begin(), r.trace.end());
  frames.emplace_back(reinterpret_cast<const void*>(&zorvic_test_chain::lib_store));
  frames.emplace_back(reinterpret_cast<const void*>(std::uintptr_t{0xABCD}));
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&zorvic_test_chain::lib_outer), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) != 0 &&
      map != nullptr) {
    frames.emplace_back(reinterpret_cast<const void*>(map->l_addr + 0x10));
  }
  for (const char* name : {"qsort", "_ZSt9terminatev"}) {
    if (void* p = dlsym(RTLD_DEFAULT, name)) frames.emplace_back(p);
  }
  return frames;
}

TEST(symbol_cache, gives_the_same_texts_as_a_session_per_call) {
  const std::vector<frame> frames = frames_of_every_kind();
  std::vector<lookups> fresh;
  for (const frame& f : frames) fresh.push_back(look_up(f));
  const std::string fresh_text = st::detail::to_string(frames.data(), frames.size());
  const st::symbol_cache cache;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << ": " << fresh[i].text);
      EXPECT_TRUE(look_up(frames[i]) == fresh[i]) << look_up(frames[i]).text;
    }
    EXPECT_EQ(st::detail::to_string(frames.data(), frames.size()), fresh_text);
  }
}

#if defined(ZORVIC_TEST_PLUGIN)
TEST(symbol_cache, follows_modules_loaded_and_unloaded_while_it_exists) {
  const st::symbol_cache cache;
  EXPECT_NE(frame(reinterpret_cast<const void*>(&zorvic_test_chain::lib_store)).name(), "");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    void* plugin = dlopen(ZORVIC_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    void* entry = dlsym(plugin, "zorvic_test_plugin_entry");
    ASSERT_NE(entry, nullptr);
    const frame f(entry);
    EXPECT_EQ(f.name(), "zorvic_test_plugin_entry");
    EXPECT_NE(f.source_file().find("plugin.cpp"), std::string::npos) << f.source_file();
    const std::string described = st::to_string(f);
    EXPECT_EQ(described.rfind("zorvic_test_plugin_entry at ", 0), 0u) << described;
    ASSERT_EQ(dlclose(plugin), 0);
    // Unloaded: the address is in no module any more, unless something else took its place.
    Dl_info info{};
    if (dladdr(entry, &info) == 0) {
      EXPECT_EQ(f.name(), "");
      EXPECT_EQ(st::to_string(f).find("zorvic_test_plugin_entry"), std::string::npos) << st::to_string(f);
    }
  }
}
#endif

TEST(symbol_cache, threads_resolve_through_one_cache_at_once) {
  const std::vector<frame> frames = frames_of_every_kind();
  const std::string expected = st::detail::to_string(frames.data(), frames.size());
  const st::symbol_cache cache;
  constexpr int thread_count = 8;
  std::vector<std::string> texts(thread_count);
  std::vector<std::string> names(thread_count);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([t, &frames, &texts, &names] {
      // Half the threads come and go with caches of their own while the others resolve.
      for (int round = 0; round < 5; ++round) {
        if (t % 2 == 0) {
          const st::symbol_cache own;
          texts[t] = st::detail::to_string(frames.data(), frames.size());
        } else {
          texts[t] = st::detail::to_string(frames.data(), frames.size());
        }
        names[t] = frames[0].name();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < thread_count; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(texts[t], expected);
    EXPECT_EQ(names[t], "zorvic_test_chain::exe_trace_here(zorvic::stacktrace::stacktrace*)");
  }
}

}  // namespace
