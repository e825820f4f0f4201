// What an address is: one byte per 4 KiB page of every region the process heap obtained from the
// system, 0 for pages that are not its own. The pages of an arena's heap hold the arena's number
// (1 to 64), those of a region of its own the number with direct_region added, those of a
// segment of small pages small_segment. Two levels: a static table of leaves, each leaf a lazily
// mapped array covering 1 GiB of address space.
#ifndef ZORVIC_MALLOC_SRC_PAGE_MAP_HPP
#define ZORVIC_MALLOC_SRC_PAGE_MAP_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "zorvic/config.hpp"

namespace zorvic {
namespace process_heap {
namespace page_map {

constexpr unsigned page_shift = 12;  // the finest page of the platforms: any region is whole pages
constexpr unsigned leaf_shift = 30;
constexpr std::size_t leaf_entries = std::size_t(1) << (leaf_shift - page_shift);
// Addresses the map covers: all of user space. x86_64 Linux gives user space the lower half of a
// 48-bit address space (47 bits); AArch64 Linux a whole 48-bit one (4 KiB pages, four levels of
// tables), where mappings are placed from the top down, above 2^47; i386 all of 32 bits.
#if defined(ZORVIC_ARCH_AARCH64)
constexpr unsigned address_bits = 48;
#else
constexpr unsigned address_bits = sizeof(void*) == 8 ? 47 : 32;
#endif
constexpr std::size_t leaf_count = std::size_t(1) << (address_bits - leaf_shift);

constexpr unsigned small_segment = 0x7F;
constexpr unsigned direct_region = 0x80;
constexpr unsigned owner_mask = 0x7F;

using leaf = std::atomic<std::uint8_t>[leaf_entries];
extern std::atomic<leaf*> leaves[leaf_count] __attribute__((visibility("hidden")));

// post: the entry of the page holding p (0 when the heap holds no such page).
inline unsigned entry(const void* p) {
  const std::uint64_t a = reinterpret_cast<std::uintptr_t>(p);
  const std::uint64_t top = a >> leaf_shift;
  if (top >= leaf_count) return 0;
  leaf* l = leaves[top].load(std::memory_order_acquire);
  if (l == nullptr) return 0;
  return (*l)[(a >> page_shift) & (leaf_entries - 1)].load(std::memory_order_relaxed);
}
// post: the arena (1-based) whose heap or region of its own holds p; 0 when none does (for the
// pages of small segments: small_segment, which is no arena).
inline unsigned owner(const void* p) { return entry(p) & owner_mask; }

// pre:  [base, base + size) is whole pages.
// post: every page of the range has the entry (0: none); false, with nothing changed, when the
//       range lies outside the map or a leaf could not be mapped.
bool assign(const void* base, std::size_t size, unsigned entry);

}  // namespace page_map
}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_PAGE_MAP_HPP
