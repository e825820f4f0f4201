// What the registry's lock needs from the operating system: sleeping on a 32-bit word until
// another thread changes it.
#ifndef ZORVIC_TYPE_ERASURE_SRC_DETAIL_OS_HPP
#define ZORVIC_TYPE_ERASURE_SRC_DETAIL_OS_HPP

#include <atomic>
#include <cstdint>

namespace zorvic {
namespace type_erasure {
namespace detail {
namespace os {

// pre: none. post: returned after `word` was seen different from `expected`, or after a wake
//      (callers re-check their condition: returning does not mean the word changed).
void wait(std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept;

// post: every thread sleeping in wait() on `word` is released.
void wake_all(std::atomic<std::uint32_t>& word) noexcept;

}  // namespace os
}  // namespace detail
}  // namespace type_erasure
}  // namespace zorvic

#endif  // ZORVIC_TYPE_ERASURE_SRC_DETAIL_OS_HPP
