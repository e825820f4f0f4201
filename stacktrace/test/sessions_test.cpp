// Sessions without a symbol cache, one per call, share nothing: what one thread's session maps
// of the modules' files never changes what another thread's session takes for a module.
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "chain.hpp"
#include "hex_text.hpp"
#include "zorvic/stacktrace/frame.hpp"

namespace {

namespace st = zorvic::stacktrace;
using st::frame;
using zorvic_test_text::hex_of;

std::uintptr_t page_size() { return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)); }

// The end of the executable's loaded segments (the loader lists the executable first).
std::uintptr_t executable_end() {
  std::uintptr_t end = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* arg) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          auto& end = *static_cast<std::uintptr_t*>(arg);
          if (ph.p_type == PT_LOAD)
            end = std::max<std::uintptr_t>(end, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
        }
        return 1;
      },
      &end);
  return (end + page_size() - 1) & ~(page_size() - 1);
}

// An anonymous mapping well above the executable, with nothing but anonymous memory (the heap)
// between them.
class anonymous_above_executable : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::uintptr_t at = executable_end() + (std::uintptr_t{1} << 28);
    void* p = mmap(reinterpret_cast<void*>(at), size_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED || reinterpret_cast<std::uintptr_t>(p) != at) {
      if (p != MAP_FAILED) munmap(p, size_);
      GTEST_SKIP() << "the address space above the executable is taken";
    }
    anonymous_ = static_cast<char*>(p);
  }
  void TearDown() override {
    if (anonymous_ != nullptr) munmap(anonymous_, size_);
  }
  const std::size_t size_ = 16 * page_size();
  char* anonymous_ = nullptr;
};

// The executable's file mapped once more above the anonymous mapping, as the ELF reader of
// another thread's session maps it while that session lives.
TEST_F(anonymous_above_executable, a_mapping_of_the_executables_file_beyond_it_is_not_the_executable) {
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* copy = mmap(anonymous_ + size_, page_size(), PROT_READ, MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd, 0);
  close(fd);
  if (copy == MAP_FAILED) GTEST_SKIP() << "the address space above the anonymous mapping is taken";
  const frame f(anonymous_ + 100);
  EXPECT_EQ(st::to_string(f), hex_of(reinterpret_cast<std::uintptr_t>(anonymous_ + 100)));
  EXPECT_EQ(f.name(), "");
  munmap(copy, page_size());
}

// Two threads at once, neither with a symbol cache: one resolves a function of the executable
// over and over (each of its sessions maps the executable's file for as long as it lives), the
// other an address of the anonymous mapping; every answer of the second is the address alone.
TEST_F(anonymous_above_executable, threads_resolving_at_once_each_see_only_the_modules) {
  const frame anonymous(anonymous_ + 100);
  const std::string alone = hex_of(reinterpret_cast<std::uintptr_t>(anonymous_ + 100));
  std::atomic<bool> stop{false};
  std::atomic<int> side_rounds{0};
  std::thread side([&stop, &side_rounds] {
    const frame in_executable(reinterpret_cast<const void*>(&zorvic_test_chain::exe_outer));
    while (!stop.load()) {
      (void)st::to_string(in_executable);
      side_rounds.fetch_add(1);
    }
  });
  int wrong = 0;
  std::string a_wrong_answer;
  for (int round = 0; round < 5000 && (round < 200 || side_rounds.load() < 20); ++round) {
    const std::string text = st::to_string(anonymous);
    if (text != alone) {
      ++wrong;
      a_wrong_answer = text;
    }
  }
  stop = true;
  side.join();
  EXPECT_EQ(wrong, 0) << "for instance " << a_wrong_answer;
}

}  // namespace
