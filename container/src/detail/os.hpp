// What the allocator needs from the operating system: whole regions of committed read-write
// memory, their release, the page size and allocation granularity, a short sleep and a tick
// count.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_OS_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_OS_HPP

#include <cstddef>

namespace zorvic {
namespace container {
namespace detail {
namespace os {

// How a region is placed: heap segments anywhere, direct chunks' regions at the highest free
// addresses where the system can be asked for that (out of the way of the segments' growth).
enum class placement { anywhere, top_down };

// pre:  size > 0, a multiple of the granularity.
// post: the start of a fresh private read-write region of `size` bytes, zero-filled and aligned
//       to the granularity; null when the system refuses.
void* map_region(std::size_t size, placement where) noexcept;

// pre:  [address, address + size) lies inside regions obtained with map_region; both are
//       multiples of the page size.
// post: true and those pages are gone; or false, and on a system that gives back only whole
//       regions (Windows) the whole regions at the start of the range that were given back stay
//       given back, the rest is unchanged. Linux takes back any page range.
bool unmap_region(void* address, std::size_t size) noexcept;

// post: the page size of the system (0 when it cannot be told).
std::size_t page_size() noexcept;

// post: the unit in which the heap asks for memory: a multiple of the page size at which
//       regions start.
std::size_t granularity() noexcept;

// post: the calling thread slept about `milliseconds` (not interruptible by signals' handlers).
void sleep_ms(unsigned milliseconds) noexcept;

// post: a value that changes over time (milliseconds since some fixed point).
unsigned long tick_count() noexcept;

// post: for the rest of the process, `prepare` runs in a thread that forks, just before the fork;
//       `parent` and `child` run just after it, in the parent and in the new process.
void on_fork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept;

// The seam white-box tests swap to make the operating system fail.
struct calls {
  void* (*map_region)(std::size_t size, placement where) noexcept;
  bool (*unmap_region)(void* address, std::size_t size) noexcept;
  std::size_t (*page_size)() noexcept;
  std::size_t (*granularity)() noexcept;
  void (*sleep_ms)(unsigned milliseconds) noexcept;
  unsigned long (*tick_count)() noexcept;
};
extern calls current;

}  // namespace os
}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_OS_HPP
