// Traces taken inside signal handlers: the interrupted frame, and handlers running on alternate
// signal stacks of common sizes with a guard region below them, which a resolution running
// deeper than the stack would hit (the process would then die of the second fault).
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chain.hpp"
#include "zorvic/config.hpp"
#include "zorvic/stacktrace/frame.hpp"
#include "zorvic/stacktrace/stacktrace.hpp"

namespace {

namespace st = zorvic::stacktrace;
using st::frame;

// Resolving allocates, which ThreadSanitizer reports inside any signal handler; the handlers
// here run in a child process of their own and are checked by every other build.
#if defined(ZORVIC_HAS_TSAN)
#  define ZORVIC_SKIP_UNDER_TSAN() \
    GTEST_SKIP() << "ThreadSanitizer reports any allocation in a signal handler"
#else
#  define ZORVIC_SKIP_UNDER_TSAN() static_cast<void>(0)
#endif

void say(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left != 0) {
    const ssize_t n = write(STDERR_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(signal, &action, nullptr), 0);
}

// Reports the frame the trap interrupted and whether it names the trap's line.
void report_interrupted_frame(int) {
  const st::stacktrace trace;
  for (const frame& f : trace) {
    if (f.kind() != frame::address_kind::interrupted) continue;
    say("interrupted: " + st::to_string(f) + "\n");
    const bool on_line = f.source_line() == static_cast<unsigned>(zorvic_test_chain::lib_trap_line());
    say(on_line ? "line ok\n" : "line wrong\n");
    _exit(0);
  }
  say("no interrupted frame\n");
  _exit(1);
}

// The signal __builtin_trap raises: x86's ud2 is an illegal instruction, AArch64's brk a breakpoint.
#if defined(ZORVIC_ARCH_AARCH64)
constexpr int trap_signal = SIGTRAP;
#else
constexpr int trap_signal = SIGILL;
#endif

TEST(signal_DeathTest, the_interrupted_frame_is_looked_up_at_the_interrupted_instruction) {
  ZORVIC_SKIP_UNDER_TSAN();
  EXPECT_EXIT(
      {
        install(trap_signal, &report_interrupted_frame, 0);
        zorvic_test_chain::lib_trap();
        std::exit(2);
      },
      testing::ExitedWithCode(0),
      testing::AllOf(testing::HasSubstr("interrupted: zorvic_test_chain::lib_trap() at "),
                     testing::HasSubstr("line ok\n")));
}

// Prints the trace and every frame's lookups, then ends the process cleanly.
void print_trace_and_exit(int) {
  const st::stacktrace trace;
  say(trace.to_string());
  for (const frame& f : trace) {
    say("frame: " + f.name() + " / " + f.source_file() + " / " + std::to_string(f.source_line()) + "\n");
  }
  say("handler done\n");
  _exit(0);
}

// Sets up an alternate signal stack of `size` bytes with `guard` inaccessible bytes below it and
// returns the guard (a store there faults; a null pointer would be caught by the sanitizers
// before it could), or null when that fails.
int* use_alternate_stack(std::size_t size, std::size_t guard) {
  void* region = mmap(nullptr, guard + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED || mprotect(region, guard, PROT_NONE) != 0) return nullptr;
  stack_t alternate{};
  alternate.ss_sp = static_cast<char*>(region) + guard;
  alternate.ss_size = size;
  if (sigaltstack(&alternate, nullptr) != 0) return nullptr;
  return static_cast<int*>(region);
}

TEST(signal_DeathTest, a_segv_handler_on_a_small_alternate_stack_prints_a_trace_and_ends_cleanly) {
  ZORVIC_SKIP_UNDER_TSAN();
  // The guard is larger than any single frame of the resolution, so no frame can jump it.
  constexpr std::size_t guard = 1024 * 1024;
  const std::string lib_store_name =
      "(zorvic_test_chain::lib_store\\(int\\*\\)|_ZN17zorvic_test_chain9lib_storeEPi)";
  for (const std::size_t size : {std::size_t{16 * 1024}, std::size_t{64 * 1024}}) {
    SCOPED_TRACE(size);
    EXPECT_EXIT(
        {
          int* const inaccessible = use_alternate_stack(size, guard);
          if (inaccessible == nullptr) std::exit(3);
          install(SIGSEGV, &print_trace_and_exit, SA_ONSTACK);
          zorvic_test_chain::lib_store(inaccessible);
          std::exit(2);
        },
        testing::ExitedWithCode(0),
        // Named from the dynamic symbol table, demangled where the stack left allows it.
        testing::AllOf(
            testing::ContainsRegex("# " + lib_store_name + " in libzorvic_stacktrace_test_chain.so\n"),
            testing::ContainsRegex("frame: " + lib_store_name + " /  / 0\n"),
            testing::HasSubstr("handler done\n")));
  }
}

}  // namespace
