// White-box: the stack each way of resolving needs, measured on a thread whose stack is painted
// beforehand, against the figures the library checks the stack left for.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chain.hpp"
#include "detail/connection.hpp"
#include "detail/os.hpp"
#include "detail/posix/demangle_stack.hpp"
#include "zorvic/config.hpp"
#include "zorvic/demangle.hpp"
#include "zorvic/stacktrace/frame.hpp"

namespace {

namespace st = zorvic::stacktrace;
namespace os = zorvic::stacktrace::detail::os;
using st::frame;

constexpr unsigned char paint = 0xA5;

struct painted_run {
  void (*work)(void*);
  void* arg;
  std::uintptr_t entry;  // the frame of the thread's entry function
};

void* run_painted(void* p) {
  painted_run* run = static_cast<painted_run*>(p);
  run->entry = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  run->work(run->arg);
  return nullptr;
}

// Runs `work(arg)` on a thread of its own whose stack is painted, and returns how many bytes of
// stack it used below the thread's entry frame (the deepest byte no longer holding the paint).
std::size_t stack_used_by(void (*work)(void*), void* arg) {
  constexpr std::size_t size = 4 * 1024 * 1024;
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return SIZE_MAX;
  std::memset(base, paint, size);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, base, size);
  painted_run run{work, arg, 0};
  pthread_t thread;
  std::size_t used = SIZE_MAX;
  if (pthread_create(&thread, &attr, &run_painted, &run) == 0) {
    pthread_join(thread, nullptr);
    const unsigned char* bytes = static_cast<const unsigned char*>(base);
    std::size_t untouched = 0;
    while (untouched < size && bytes[untouched] == paint) ++untouched;
    used = run.entry - (reinterpret_cast<std::uintptr_t>(base) + untouched);
  }
  pthread_attr_destroy(&attr);
  munmap(base, size);
  return used;
}

// Frames from every kind of module: the test's own call chain (executable and library, both
// with their own debug information), the C library (detached debug information where it is
// installed), the C++ runtime and the symbol engine (symbol tables only).
std::vector<frame> frames_of_every_kind() {
  zorvic_test_chain::capture c{};
  zorvic_test_chain::exe_outer(&c);
  std::vector<frame> frames;
  for (std::size_t i = 0; i < c.count; ++i)
    frames.emplace_back(c.frames[i], frame::address_kind::return_address);
  for (const char* name : {"qsort", "getaddrinfo", "_ZSt9terminatev", "dwfl_begin"}) {
    if (void* p = dlsym(RTLD_DEFAULT, name)) frames.emplace_back(static_cast<const char*>(p) + 4);
  }
  return frames;
}

void resolve_every_way(void* arg) {
  const std::vector<frame>& frames = *static_cast<const std::vector<frame>*>(arg);
  const std::string text = st::detail::to_string(frames.data(), frames.size());
  std::size_t chars = text.size();
  for (const frame& f : frames) chars += st::to_string(f).size() + f.name().size() + f.source_file().size();
  EXPECT_GT(chars, 0u);
}

#if defined(ZORVIC_HAS_ASAN) || defined(ZORVIC_HAS_TSAN)
constexpr bool instrumented = true;
#else
constexpr bool instrumented = false;
#endif

class stack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (instrumented) GTEST_SKIP() << "sanitizers change the frames of the code they instrument";
    saved_ = os::current;
  }
  void TearDown() override {
    if (!instrumented) os::current = saved_;
  }

 private:
  os::calls saved_{};
};

TEST_F(stack, resolving_through_the_engine_stays_within_its_figure) {
  std::vector<frame> frames = frames_of_every_kind();
  const std::size_t used = stack_used_by(&resolve_every_way, &frames);
  std::printf("engine: %zu bytes of stack for %zu frames (figure %zu)\n", used, frames.size(),
              st::detail::engine_stack);
  EXPECT_LE(used, st::detail::engine_stack);
}

TEST_F(stack, resolving_through_the_dynamic_symbol_table_stays_within_its_figure) {
  // Plain C names only, so that the demangler (measured below) plays no part.
  std::vector<frame> frames;
  for (const char* name : {"qsort", "getaddrinfo", "dwfl_begin", "pthread_create"}) {
    if (void* p = dlsym(RTLD_DEFAULT, name)) frames.emplace_back(static_cast<const char*>(p) + 4);
  }
  ASSERT_FALSE(frames.empty());
  // Just below the engine's figure: the connection answers from the dynamic symbol table.
  os::current.stack_left = []() noexcept { return st::detail::engine_stack - 1; };
  const std::size_t used = stack_used_by(&resolve_every_way, &frames);
  std::printf("symbol table: %zu bytes of stack (figure %zu)\n", used, st::detail::symbol_table_stack);
  EXPECT_LE(used, st::detail::symbol_table_stack);
}

struct demangle_case {
  std::string mangled;
  std::string demangled;
};

void demangle_one(void* arg) {
  demangle_case* c = static_cast<demangle_case*>(arg);
  c->demangled = zorvic::demangle(c->mangled.c_str());
}

std::string repeat(const std::string& part, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += part;
  return out;
}

TEST_F(stack, demangling_stays_within_its_figure_for_names_of_any_length) {
  std::vector<std::string> names;
  for (const std::size_t n : {1, 10, 50, 120, 250}) {
    names.push_back("_ZN" + repeat("3abc", n) + "Ev");                           // nested names
    names.push_back("_Z1fI" + repeat("1AI", n) + "i" + repeat("E", n) + "Evv");  // nested templates
    names.push_back("_Z1f" + repeat("i", 4 * n));                                // many parameters
    names.push_back("_Z1f" + repeat("PF", n) + "v" + repeat("vE", n));           // nested function types
  }
  std::size_t worst_fixed = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    demangle_case c{name, ""};
    const std::size_t used = stack_used_by(&demangle_one, &c);
    EXPECT_NE(c.demangled, name) << "not a valid mangled name";
    EXPECT_LE(used, os::demangle_stack(name.size()));
    const std::size_t per_char_part = os::demangle_stack_per_char * name.size();
    if (used > per_char_part) worst_fixed = std::max(worst_fixed, used - per_char_part);
    std::printf("demangle: %zu characters, %zu bytes of stack (figure %zu)\n", name.size(), used,
                os::demangle_stack(name.size()));
  }
  std::printf("demangle: worst use beyond the per-character part %zu bytes (figure %zu)\n", worst_fixed,
              os::demangle_stack_fixed);
}

}  // namespace
