// An arena's own stretch of address space. Regions obtained one after another at unrelated
// addresses (the system interleaves the arenas' and everybody's mappings) would each become a
// segment of their own, and every segment walk of the core (growth, trimming, the search for
// empty segments) would grow with their number; the arena's heap also could only be trimmed at
// the end of its newest segment. So the regions of an arena are carved one after another from a
// reservation, committed as they go, and the heap stays one segment per reservation.
#ifndef ZORVIC_MALLOC_SRC_ARENA_SPACE_HPP
#define ZORVIC_MALLOC_SRC_ARENA_SPACE_HPP

#include <cstddef>

namespace zorvic {
namespace process_heap {

// Address space reserved at once for an arena: 64 MiB on 64-bit systems, 4 MiB where address
// space is scarce. Larger regions are mapped on their own.
constexpr std::size_t space_reservation = sizeof(void*) == 8 ? std::size_t(64) << 20 : std::size_t(4) << 20;
constexpr std::size_t space_largest_region = space_reservation / 4;

// Committed ahead of need at least this much, so that growth costs few system calls.
constexpr std::size_t space_commit_step = std::size_t(1) << 20;

// Invariant: base <= next <= committed <= end; [base, next) is carved (committed, or given back
// to the system when the core gave it back), [next, committed) committed and unused (its pages
// discarded or never touched), [committed, end) reserved and uncommitted; nobody else has anything
// in [next, end). All null before the first reservation.
struct arena_space {
  char* base = nullptr;
  char* next = nullptr;
  char* committed = nullptr;
  char* end = nullptr;
};

// Under the arena's lock. post: a committed region of `size` bytes (a multiple of the page size),
// right after the previous one where the reservation has room; else from a new reservation, or
// mapped on its own; null when the system refuses.
void* space_map(arena_space& s, std::size_t size) noexcept;

// Under the arena's lock. pre: [address, address + size) came from space_map of this space.
// post: true and the range's memory is the system's again. The last carved range stays committed
// with its pages discarded, and the carving moves back over it, so that the next region follows
// the previous one again (and costs no system call); any other range is unmapped.
bool space_unmap(arena_space& s, void* address, std::size_t size) noexcept;

}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_ARENA_SPACE_HPP
