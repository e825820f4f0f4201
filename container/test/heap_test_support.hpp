// Private heaps and a scripted system for the white-box tests.
#ifndef ZORVIC_CONTAINER_TEST_HEAP_TEST_SUPPORT_HPP
#define ZORVIC_CONTAINER_TEST_HEAP_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "detail/bins.hpp"
#include "detail/heap_state.hpp"
#include "detail/heap_walk.hpp"
#include "detail/os.hpp"

namespace zorvic_test {

using namespace zorvic::container::detail;

// A heap state of its own, with the flags the global heap gets; its segments are given back at
// the end (direct chunks are the test's business).
class private_heap {
 public:
  private_heap();
  ~private_heap();
  private_heap(const private_heap&) = delete;
  private_heap& operator=(const private_heap&) = delete;

  heap_state& state() { return *state_; }
  heap_state* operator->() { return state_.get(); }
  // Allocation and release, each followed by the checker.
  void* malloc(size_type n);
  void free(void* p);

 private:
  std::unique_ptr<heap_state> state_;
};

// How abort() ends a process, for the death tests: SIGABRT on Linux, status 3 on Windows.
#if defined(_WIN32)
inline ::testing::ExitedWithCode aborted_status() { return ::testing::ExitedWithCode(3); }
#else
inline ::testing::KilledBySignal aborted_status() { return ::testing::KilledBySignal(SIGABRT); }
#endif

// Runs the checker; a violation fails the current test with its description.
#define EXPECT_HEAP_OK(heap) EXPECT_EQ("", ::zorvic::container::detail::check_heap(heap))

// Replaces the system calls for its lifetime. Regions come from one big reservation, placed as
// the policy says, so that tests can make them adjacent (or not) at will.
class scripted_system {
 public:
  enum class placement { ascending, descending, gaps, refuse };
  explicit scripted_system(placement how);
  ~scripted_system();
  scripted_system(const scripted_system&) = delete;
  scripted_system& operator=(const scripted_system&) = delete;

  void place(placement how) { how_ = how; }
  void refuse_unmap(bool refuse) { refuse_unmap_ = refuse; }
  void refuse_next_maps(int n) { refuse_maps_ = n; }
  char* next_ascending() const { return up_; }
  const std::vector<std::pair<char*, std::size_t>>& unmapped() const { return unmapped_; }
  const std::vector<std::pair<char*, std::size_t>>& mapped() const { return mapped_; }

 private:
  static void* map(std::size_t size, os::placement where) noexcept;
  static bool unmap(void* address, std::size_t size) noexcept;

  static scripted_system* active_;
  zorvic::container::detail::os::calls saved_;
  placement how_;
  bool refuse_unmap_ = false;
  int refuse_maps_ = 0;
  char* arena_ = nullptr;
  std::size_t arena_size_ = 0;
  char* up_ = nullptr;    // next ascending region
  char* down_ = nullptr;  // end of the next descending region
  std::vector<std::pair<char*, std::size_t>> mapped_;
  std::vector<std::pair<char*, std::size_t>> unmapped_;
};

// Replaces the system's regions for its lifetime with regions that have an inaccessible page
// right below them, so that a read below a region's first chunk faults.
class guarded_system {
 public:
  guarded_system();
  ~guarded_system();
  guarded_system(const guarded_system&) = delete;
  guarded_system& operator=(const guarded_system&) = delete;

 private:
  static void* map(std::size_t size, os::placement where) noexcept;
  zorvic::container::detail::os::calls saved_;
};

}  // namespace zorvic_test

#endif  // ZORVIC_CONTAINER_TEST_HEAP_TEST_SUPPORT_HPP
