// A point of the monotonic platform clock (CLOCK_MONOTONIC on Linux), in nanoseconds: the
// deadlines the thread library's waits take.
#ifndef ZORVIC_THREAD_DETAIL_MONO_PLATFORM_TIMEPOINT_HPP
#define ZORVIC_THREAD_DETAIL_MONO_PLATFORM_TIMEPOINT_HPP

#include <cstdint>
#include <limits>

namespace zorvic {
namespace detail {

class mono_platform_timepoint {
 public:
  constexpr explicit mono_platform_timepoint(std::int64_t nanoseconds) noexcept : ns_(nanoseconds) {}

  constexpr std::int64_t get() const noexcept { return ns_; }

  // The deadline that never comes: a wait until it lasts until its object is signalled.
  static constexpr mono_platform_timepoint max() noexcept {
    return mono_platform_timepoint(std::numeric_limits<std::int64_t>::max());
  }

  friend constexpr bool operator==(mono_platform_timepoint a, mono_platform_timepoint b) noexcept {
    return a.ns_ == b.ns_;
  }
  friend constexpr bool operator!=(mono_platform_timepoint a, mono_platform_timepoint b) noexcept {
    return a.ns_ != b.ns_;
  }

 private:
  std::int64_t ns_;
};

}  // namespace detail
}  // namespace zorvic

#endif  // ZORVIC_THREAD_DETAIL_MONO_PLATFORM_TIMEPOINT_HPP
