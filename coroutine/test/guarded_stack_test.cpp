#include <gtest/gtest.h>
#if defined(_WIN32)
#  include <windows.h>

#  include "wine.hpp"
#else
#  include <sys/resource.h>
#  include <unistd.h>
#endif

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "emulator.hpp"
#include "zorvic/config.hpp"
#include "zorvic/coroutine/guarded_stack.hpp"

namespace {

using zorvic::coroutines::guarded_stack;
using zorvic::coroutines::stack_context;
using zorvic::coroutines::stack_traits;

TEST(guarded_stack, sizes_are_clamped_and_rounded_to_pages) {
  const std::size_t page = stack_traits::page_size();
  struct row {
    std::size_t asked;
    std::size_t usable;
  };
  const row rows[] = {
      {0, stack_traits::minimum_size()},
      {1, stack_traits::minimum_size()},
      {stack_traits::minimum_size() + 1, stack_traits::minimum_size() + page},
      {stack_traits::default_size(), stack_traits::default_size()},
      {stack_traits::maximum_size() * 2, stack_traits::maximum_size()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.asked);
    EXPECT_EQ(guarded_stack(r.asked).size(), r.usable);
  }
  EXPECT_EQ(guarded_stack().size(), 65536u);
}

TEST(guarded_stack, allocation_is_usable_and_released) {
  guarded_stack allocator(3 * stack_traits::page_size());
  stack_context stack = allocator.allocate();
  ASSERT_NE(stack.sp, nullptr);
  EXPECT_EQ(stack.size, 3 * stack_traits::page_size());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stack.sp) % stack_traits::page_size(), 0u);
  unsigned char* bottom = static_cast<unsigned char*>(stack.sp) - stack.size;
  for (std::size_t i = 0; i < stack.size; i += 512) bottom[i] = static_cast<unsigned char>(i);
  bottom[stack.size - 1] = 1;
  allocator.deallocate(stack);
  EXPECT_EQ(stack.sp, nullptr);
  allocator.deallocate(stack);  // a released record is left alone
}

TEST(guarded_stack_death, the_page_below_the_stack_faults) {
  guarded_stack allocator;
  stack_context stack = allocator.allocate();
  volatile unsigned char* below = static_cast<unsigned char*>(stack.sp) - stack.size - 1;
  EXPECT_DEATH(*below = 1, "");
  allocator.deallocate(stack);
}

#if defined(_WIN32) && defined(ZORVIC_ARCH_I386)
// 32-bit Windows gives a process 2 GiB (3 or 4 GiB when large-address aware) of address space:
// 1 GiB stacks run out after a few, and the one that cannot be had is reported as bad_alloc.
TEST(guarded_stack, failure_to_map_is_bad_alloc) {
  guarded_stack allocator(stack_traits::maximum_size());
  std::vector<stack_context> taken;
  bool refused = false;
  for (int i = 0; i < 8 && !refused; ++i) {
    try {
      taken.push_back(allocator.allocate());
    } catch (const std::bad_alloc&) {
      refused = true;
    }
  }
  for (stack_context& stack : taken) allocator.deallocate(stack);
  EXPECT_TRUE(refused);
}
#elif defined(_WIN32)
// 64-bit Windows has address space for any number of 1 GiB stacks, so a child process runs in
// a job that limits it to 256 MiB of committed memory (a stack is committed whole): the 1 GiB
// stack cannot be had and is reported as bad_alloc. Exit code 10 when it is: a Windows parent
// under Wine sees 0 for a child that faulted.
[[noreturn]] void allocate_under_a_job_limit() {
  const HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
  limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limit.ProcessMemoryLimit = 256u * 1024 * 1024;
  if (job == nullptr ||
      !::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit) ||
      !::AssignProcessToJobObject(job, ::GetCurrentProcess()))
    std::_Exit(2);
  try {
    guarded_stack(stack_traits::maximum_size()).allocate();
  } catch (const std::bad_alloc&) {
    std::_Exit(10);
  }
  std::_Exit(1);
}

TEST(guarded_stack_death, failure_to_map_is_bad_alloc) {
  if (zorvic_test::running_under_wine()) GTEST_SKIP() << "Wine does not enforce a job's memory limit";
  EXPECT_EXIT(allocate_under_a_job_limit(), ::testing::ExitedWithCode(10), "");
}
#else
// With the address space limited, a 1 GiB stack cannot be mapped: allocate() reports it as
// std::bad_alloc (run in a child process, which the limit must not outlive).
[[maybe_unused]] void allocate_under_a_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = 256u * 1024 * 1024;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  try {
    guarded_stack(stack_traits::maximum_size()).allocate();
  } catch (const std::bad_alloc&) {
    std::_Exit(0);
  }
  std::_Exit(1);
}

TEST(guarded_stack_death, failure_to_map_is_bad_alloc) {
#  if defined(ZORVIC_HAS_ASAN) || defined(ZORVIC_HAS_TSAN)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#  else
  ZORVIC_SKIP_EMULATOR_ARTEFACT("RLIMIT_AS", "qemu-user accepts setrlimit(RLIMIT_AS) and does not apply it");
  EXPECT_EXIT(allocate_under_a_limit(), ::testing::ExitedWithCode(0), "");
#  endif
}
#endif

}  // namespace
