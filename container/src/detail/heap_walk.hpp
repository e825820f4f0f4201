// Walks over the chunks of a heap: the statistics and the heap checker.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_HEAP_WALK_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_HEAP_WALK_HPP

#include <string>

#include "detail/heap_state.hpp"
#include "zorvic/container/allocator.hpp"

namespace zorvic {
namespace container {
namespace detail {

// Both need the state's lock held (or no other thread using the state).
size_type allocated_memory(heap_state& m);
zorvic_cont_malloc_stats_impl malloc_stats(heap_state& m);

// Verifies every invariant of the state; returns "" when all hold, else a description of the
// first violation found. For tests; not exported.
std::string check_heap(heap_state& m);

}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_HEAP_WALK_HPP
