// The system's own libraries, against the system's own tools: PLT stubs, the signal trampoline,
// the vDSO, inlined code and file names. Each test says why it skips where a library lacks the
// symbols or the debug information it needs.
#include <dlfcn.h>
#include <link.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "emulator.hpp"
#include "system_tools.hpp"
#include "zorvic/config.hpp"
#include "zorvic/stacktrace/frame.hpp"
#include "zorvic/stacktrace/stacktrace.hpp"
#include "zorvic/stacktrace/symbol_cache.hpp"

namespace {

namespace st = zorvic::stacktrace;
namespace sys = zorvic_test_system;
using st::frame;

const void* at(const sys::loaded_library& library, std::uint64_t offset) {
  return reinterpret_cast<const void*>(library.base + offset);
}

// The processors whose stubs the library decodes; elsewhere PLT addresses stay unnamed.
#if defined(ZORVIC_ARCH_X86_64) || defined(ZORVIC_ARCH_I386) || defined(ZORVIC_ARCH_AARCH64)
constexpr bool stubs_decoded = true;
#else
constexpr bool stubs_decoded = false;
#endif

TEST(system_libraries, plt_stubs_are_named_after_the_function_their_slot_is_relocated_to) {
  if (!sys::tool_installed(sys::objdump_tool) || !sys::tool_installed(sys::nm_tool)) {
    GTEST_SKIP() << sys::objdump_tool << " or " << sys::nm_tool << " is not installed";
  }
  const sys::loaded_library libm = sys::load_library("libm.so.6");
  ASSERT_TRUE(libm.loaded);
  const std::map<std::uint64_t, std::string> stubs = sys::plt_stubs(libm);
  if (stubs.empty()) GTEST_SKIP() << "objdump names no PLT stubs in " << libm.path;
  const auto names = sys::names_by_address(libm);
  const st::symbol_cache cache;
  int ifuncs = 0;
  for (const auto& stub : stubs) {
    SCOPED_TRACE(stub.second);
    // Inside the stub (a return address into one is looked up there, one byte back).
    const frame f(at(libm, stub.first + 2));
    const std::string name = f.name();
    const std::string text = st::to_string(f);
    if (!stubs_decoded) {
      EXPECT_EQ(name, "");
      EXPECT_EQ(text.substr(2 + 2 * sizeof(void*)), " in libm.so.6");
      continue;
    }
    EXPECT_EQ(text, name + " in libm.so.6");
    if (stub.second.compare(0, 5, "*ABS*") == 0) {
      // The stub of an IFUNC calls what its resolver chose: named after the IFUNC, whose symbol
      // is at the resolver ("*ABS*+0x<resolver>", where the relocation has an addend; i386
      // relocations keep it in the slot, and objdump gives none).
      ++ifuncs;
      ASSERT_GT(name.size(), 4u);
      ASSERT_EQ(name.substr(name.size() - 4), "@plt");
      const std::string ifunc = name.substr(0, name.size() - 4);
      std::uint64_t resolver = 0;
      if (std::sscanf(stub.second.c_str(), "*ABS*+0x%" SCNx64, &resolver) == 1) {
        ASSERT_EQ(names.count(resolver), 1u);
        EXPECT_EQ(names.at(resolver).count(ifunc), 1u);
      } else {
        EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                [&ifunc](const auto& at) { return at.second.count(ifunc) != 0; }))
            << ifunc << " is no symbol of " << libm.path;
      }
    } else {
      EXPECT_EQ(name, stub.second + "@plt");
    }
  }
  std::printf("%zu PLT stubs, %d of them of IFUNCs\n", stubs.size(), ifuncs);
}

// Captured inside a handler of a signal the thread sent itself.
std::vector<frame> in_handler;
void capture_in_handler(int) {
  const st::stacktrace trace;
  in_handler.assign(trace.begin(), trace.end());
}

TEST(system_libraries, the_frame_of_the_signal_trampoline_is_looked_up_as_given_and_named) {
#if defined(ZORVIC_HAS_TSAN)
  GTEST_SKIP() << "ThreadSanitizer reports any allocation in a signal handler";
#endif
  struct sigaction action {};
  struct sigaction saved {};
  action.sa_handler = &capture_in_handler;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  raise(SIGUSR1);
  sigaction(SIGUSR1, &saved, nullptr);
  std::size_t i = 0;
  while (i < in_handler.size() && in_handler[i].kind() != frame::address_kind::signal_trampoline) ++i;
  ASSERT_LT(i + 1, in_handler.size()) << "no frame of the signal trampoline";
  ASSERT_GT(i, 0u);
  EXPECT_NE(in_handler[i - 1].name().find("capture_in_handler"), std::string::npos)
      << in_handler[i - 1].name();
  EXPECT_EQ(in_handler[i + 1].kind(), frame::address_kind::interrupted);

  const frame& trampoline = in_handler[i];
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(trampoline.address(), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
    ZORVIC_SKIP_EMULATOR_ARTEFACT(
        "the signal trampoline",
        "the emulator returns from handlers through a page of its own, in no module");
    FAIL() << "the signal trampoline lies in no module";
  }
  std::string expected;
  if (map->l_name[0] != '/') {
    // In the vDSO (the kernel's own trampoline, as i386 has it), which has no file for the tools:
    // its exported symbol that starts there.
    ASSERT_EQ(info.dli_saddr, trampoline.address())
        << "no symbol of " << map->l_name << " starts at the trampoline";
    expected = info.dli_sname;
  } else {
    if (!sys::tool_installed("eu-addr2line")) GTEST_SKIP() << "eu-addr2line is not installed";
    const std::uint64_t offset = reinterpret_cast<std::uintptr_t>(trampoline.address()) - map->l_addr;
    const std::vector<sys::tool_answer> answer = sys::ask_eu_addr2line(map->l_name, {offset});
    ASSERT_EQ(answer.size(), 1u);
    expected = answer[0].back().function;
    if (expected.empty()) {
      GTEST_SKIP() << map->l_name
                   << " has no symbol for its signal trampoline (its full symbol table, from its "
                   << "debug symbols, is not installed)";
    }
  }
  EXPECT_EQ(trampoline.name(), expected);
  EXPECT_EQ(st::to_string(trampoline).rfind(expected, 0), 0u) << st::to_string(trampoline);
}

TEST(system_libraries, functions_of_the_vdso_are_named_in_its_module) {
  void* vdso = nullptr;
  for (const char* name : {"linux-vdso.so.1", "linux-gate.so.1", "linux-vdso64.so.1", "linux-vdso32.so.1"}) {
    if ((vdso = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) != nullptr) break;
  }
  link_map* map = nullptr;
  if (vdso == nullptr || dlinfo(vdso, RTLD_DI_LINKMAP, &map) != 0) GTEST_SKIP() << "this process has no vDSO";
  const std::string module = map->l_name;
  int named = 0;
  for (const char* name : {"__vdso_gettimeofday", "__vdso_time", "__vdso_clock_gettime", "__vdso_getcpu",
                           "__kernel_vsyscall", "__kernel_clock_gettime", "__kernel_gettimeofday"}) {
    const void* function = dlsym(vdso, name);
    if (function == nullptr) continue;
    SCOPED_TRACE(name);
    ++named;
    const frame f(static_cast<const char*>(function) + 1);
    EXPECT_EQ(f.name(), name);
    EXPECT_EQ(st::to_string(f), std::string(name) + " in " + module);
  }
  if (named == 0) GTEST_SKIP() << "the vDSO exports none of the functions this test knows";
}

// Addresses inside the functions of the C library (starts and a few steps in), with its debug
// information: the tools' answers for them.
class c_library : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sys::tool_installed("eu-addr2line") || !sys::tool_installed(sys::nm_tool)) {
      GTEST_SKIP() << "eu-addr2line or " << sys::nm_tool << " is not installed";
    }
    libc_ = sys::load_library("libc.so.6");
    ASSERT_TRUE(libc_.loaded);
    if (libc_.debug_file.empty()) {
      GTEST_SKIP() << libc_.path << " has no separate debug information installed (libc6-dbg)";
    }
    const auto functions = sys::sized_functions(libc_);
    for (std::size_t i = 0; i < functions.size() && offsets_.size() < 1500; i += 7) {
      for (std::uint64_t step = 0; step < functions[i].second && step < 64; step += 9) {
        offsets_.push_back(functions[i].first + step);
      }
    }
    answers_ = sys::ask_eu_addr2line(libc_.path, offsets_);
    ASSERT_EQ(answers_.size(), offsets_.size());
  }
  sys::loaded_library libc_;
  std::vector<std::uint64_t> offsets_;
  std::vector<sys::tool_answer> answers_;
};

TEST_F(c_library, inlined_code_is_placed_in_the_frames_function_with_its_chain_as_the_tools_give_it) {
  const st::symbol_cache cache;
  int inlined = 0;
  for (std::size_t i = 0; i < offsets_.size(); ++i) {
    const sys::tool_answer& answer = answers_[i];
    if (answer.size() < 2) continue;
    const frame f(at(libc_, offsets_[i]));
    const std::vector<st::inlined_call> chain = f.inlined_calls();
    // The tools sometimes repeat a function in their chain where the debug information has no
    // inlined call (compare_test.cpp tells); only chains without repeats are compared here.
    bool repeats = false;
    for (std::size_t k = 1; k < answer.size(); ++k)
      repeats = repeats || answer[k].function == answer[k - 1].function;
    if (repeats) continue;
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << offsets_[i] << ": " << st::to_string(f));
    ++inlined;
    EXPECT_EQ(f.source_file(), sys::normalised(answer.back().file));
    EXPECT_EQ(f.source_line(), answer.back().line);
    ASSERT_EQ(chain.size(), answer.size() - 1);
    for (std::size_t k = 0; k < chain.size(); ++k) {
      EXPECT_EQ(chain[k].name, answer[k].function) << k;
      EXPECT_EQ(chain[k].file, sys::normalised(answer[k].file)) << k;
      EXPECT_EQ(chain[k].line, answer[k].line) << k;
    }
    if (HasFailure()) break;
  }
  if (inlined == 0) GTEST_SKIP() << "no inlined code among the addresses taken";
  std::printf("%d of %zu addresses in inlined code\n", inlined, offsets_.size());
}

TEST_F(c_library, file_names_are_joined_with_the_compilation_directory_and_normalised) {
  const st::symbol_cache cache;
  int joined = 0;
  for (std::size_t i = 0; i < offsets_.size(); ++i) {
    const std::string& file = answers_[i].back().file;
    if (file.empty()) continue;
    const frame f(at(libc_, offsets_[i]));
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << offsets_[i] << ": " << file);
    EXPECT_EQ(f.source_file(), sys::normalised(file));
    if (sys::normalised(file) != file) ++joined;
    if (HasFailure()) break;
  }
  EXPECT_GT(joined, 0) << "no file name to normalise: the test shows nothing";
}

}  // namespace
