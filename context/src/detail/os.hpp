// What the execution-context library needs from the operating system: the page size, and a way
// for a thread to sleep on a 32-bit word until another thread changes it and wakes it.
#ifndef ZORVIC_CONTEXT_SRC_DETAIL_OS_HPP
#define ZORVIC_CONTEXT_SRC_DETAIL_OS_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zorvic {
namespace context {
namespace detail {
namespace os {

// post: the size of a virtual-memory page in bytes, greater than zero.
std::size_t page_size() noexcept;

// pre:  `word` stays valid while any thread waits on it.
// post: returns once `*word != expected` has been seen, or after a wake_all(word) that followed
//       the caller's check, or spuriously; callers re-check the word in a loop.
void wait(const std::atomic<std::uint32_t>* word, std::uint32_t expected) noexcept;

// post: every thread blocked in wait(word) at this moment is woken.
void wake_all(const std::atomic<std::uint32_t>* word) noexcept;

// The seam white-box tests swap to count or delay the operating-system calls.
struct calls {
  std::size_t (*page_size)() noexcept;
  void (*wait)(const std::atomic<std::uint32_t>* word, std::uint32_t expected) noexcept;
  void (*wake_all)(const std::atomic<std::uint32_t>* word) noexcept;
};
extern calls current;

}  // namespace os
}  // namespace detail
}  // namespace context
}  // namespace zorvic

#endif  // ZORVIC_CONTEXT_SRC_DETAIL_OS_HPP
