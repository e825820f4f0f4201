// The lock pool's storage and lock selection.
#ifndef ZORVIC_ATOMIC_SRC_DETAIL_POOL_HPP
#define ZORVIC_ATOMIC_SRC_DETAIL_POOL_HPP

#include <cstddef>
#include <cstdint>

namespace zorvic {
namespace atomics {
namespace detail {

constexpr std::size_t pool_size = 41;
constexpr std::size_t cache_line = 64;

// One lock per cache line, so that spinning on one lock does not slow holders of another.
// The lock is the slot's first byte: 0 free, 1 held. It is only accessed through the compiler's
// __atomic builtins, which stay inline instructions also in this library's unoptimised build.
struct alignas(cache_line) lock_slot {
  unsigned char state;
  unsigned char padding[cache_line - 1];
};
static_assert(sizeof(lock_slot) == cache_line, "one slot per cache line");
static_assert(__atomic_always_lock_free(sizeof(unsigned char), nullptr), "the lock is one lock-free byte");

extern lock_slot pool[pool_size];

// The slot of an address: the address as an unsigned integer of the word size, modulo 41.
inline std::size_t slot_index(const volatile void* address) noexcept {
  return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(address) % pool_size);
}

}  // namespace detail
}  // namespace atomics
}  // namespace zorvic

#endif  // ZORVIC_ATOMIC_SRC_DETAIL_POOL_HPP
