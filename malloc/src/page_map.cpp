#include "page_map.hpp"

#include "detail/address_space.hpp"
#include "detail/spin_lock.hpp"

namespace zorvic {
namespace process_heap {
namespace page_map {

std::atomic<leaf*> leaves[leaf_count];

namespace {

std::atomic<std::uint32_t> leaf_lock{0};

// The leaf of `top`, mapped on first need; leaves are never given back.
leaf* leaf_for(std::uint64_t top) {
  leaf* l = leaves[top].load(std::memory_order_acquire);
  if (l != nullptr) return l;
  container::detail::acquire_lock(leaf_lock);
  l = leaves[top].load(std::memory_order_relaxed);
  if (l == nullptr) {
    // Straight from the system: the map's own memory belongs to no arena (and the small pages may
    // need it before the arenas are set up).
    l = static_cast<leaf*>(os::current.map_aligned(sizeof(leaf), 4096));
    if (l != nullptr) leaves[top].store(l, std::memory_order_release);
  }
  container::detail::release_lock(leaf_lock);
  return l;
}

}  // namespace

bool assign(const void* base, std::size_t size, unsigned entry) {
  if (size == 0) return true;
  const std::uint64_t first = reinterpret_cast<std::uintptr_t>(base) >> page_shift;
  const std::uint64_t end = (reinterpret_cast<std::uintptr_t>(base) + std::uint64_t(size)) >> page_shift;
  constexpr unsigned per_leaf = leaf_shift - page_shift;
  if (end > (std::uint64_t(leaf_count) << per_leaf)) return false;
  // Every leaf first, so that a failure changes nothing.
  for (std::uint64_t top = first >> per_leaf; top <= (end - 1) >> per_leaf; ++top)
    if (leaf_for(top) == nullptr) return false;
  for (std::uint64_t page = first; page < end; ++page)
    (*leaves[page >> per_leaf].load(std::memory_order_relaxed))[page & (leaf_entries - 1)].store(
        static_cast<std::uint8_t>(entry), std::memory_order_relaxed);
  return true;
}

}  // namespace page_map
}  // namespace process_heap
}  // namespace zorvic
