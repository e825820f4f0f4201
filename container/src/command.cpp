// The allocation command and the entry points built on it: a new block, growing and shrinking in
// place.
#include "detail/extensions.hpp"

namespace zorvic {
namespace container {
namespace detail {

// The preferred size is tried first and limit only once that fails. received is written on success
// alone, so a caller that needs a value after failure sets it beforehand, as allocation_command
// does.
void* allocate_block(heap_state& m, size_type limit, size_type preferred, size_type& received) {
  void* mem = heap_malloc(m, preferred);
  if (mem == nullptr) mem = heap_malloc(m, limit);
  if (mem != nullptr) {
    count_in_use(chunk_size(chunk_of(mem)), 0);
    received = usable_size(mem);
  }
  return mem;
}

// Shrink commands exclude all others and return early. Otherwise the cheapest way to the preferred
// size comes first, and the second result field is 1 only when the memory comes from expanding
// reuse.
zorvic_cont_command_ret_impl allocation_command(heap_state& m, unsigned command, size_type object_size,
                                                size_type limit, size_type preferred, size_type& received,
                                                void* reuse) {
  if ((command & (shrink_commit | shrink_probe)) != 0) {
    if (reuse == nullptr) {
      received = 0;
      return {nullptr, 0};
    }
    // The roles swap for shrinking: preferred is the lower bound and limit the upper one. With
    // both shrink bits set, commit wins over probe.
    if (shrink_block(m, reuse, preferred, limit, (command & shrink_commit) != 0, received)) return {reuse, 0};
    return {nullptr, 0};
  }
  received = 0;
  // Tested after the shrink branch, where limit may rightly exceed preferred.
  if (limit > preferred) return {nullptr, 0};
  const bool grows = reuse != nullptr && (command & (grow_forward | grow_backward)) != 0;
  if (grows) {
    if (void* mem = expand_block(m, reuse, command, object_size, limit, preferred, false, received))
      return {mem, 1};
  }
  if ((command & new_block) != 0) {
    if (void* mem = allocate_block(m, limit, preferred, received)) return {mem, 0};
  }
  // The minimum rule comes last: with limit 100 and preferred 200, a new block of 200 or even 100
  // bytes is taken before growing in place towards 100.
  if (grows) {
    if (void* mem = expand_block(m, reuse, command, object_size, limit, preferred, true, received))
      return {mem, 1};
  }
  return {nullptr, 0};
}

bool grow_block(heap_state& m, void* block, size_type min_bytes, size_type max_bytes, size_type& received) {
  if (block == nullptr) return false;
  chunk* p = chunk_of(block);
  check_inuse_chunk(m, p);
  // Read before the resize rewrites the head, since the accounting below needs both sizes.
  const size_type old = chunk_size(p);
  // Bounds become chunk sizes here: on x86_64, 100 bytes give (100 + 8 + 15) & ~15 = 112.
  if (resize_in_place(m, p, request_to_chunk_or_never(min_bytes), request_to_chunk_or_never(max_bytes)) ==
      nullptr)
    return false;
  received = usable_size(block);
  count_in_use(chunk_size(p), old);
  return true;
}

}  // namespace detail

zorvic_cont_command_ret_impl dlmalloc_allocation_command(unsigned command, std::size_t object_size,
                                                         std::size_t limit, std::size_t preferred,
                                                         std::size_t* received, void* reuse) {
  // This call may be the heap's first use, so setup precedes the lock.
  detail::ensure_initialised();
  std::size_t scratch = 0;
  detail::state_lock lock(detail::global_heap);
  return detail::allocation_command(detail::global_heap, command, object_size, limit, preferred,
                                    received != nullptr ? *received : scratch, reuse);
}

void* dlmalloc_alloc(std::size_t min_bytes, std::size_t preferred_bytes, std::size_t* received) {
  return dlmalloc_allocation_command(new_block, 1, min_bytes, preferred_bytes, received, nullptr).memory;
}

int dlmalloc_grow(void* block, std::size_t min_bytes, std::size_t max_bytes, std::size_t* received) {
  // Stands in for a null received, because the callee writes through a reference.
  std::size_t scratch = 0;
  detail::state_lock lock(detail::global_heap);
  return detail::grow_block(detail::global_heap, block, min_bytes, max_bytes,
                            received != nullptr ? *received : scratch)
             ? 1
             : 0;
}

int dlmalloc_shrink(void* block, std::size_t min_bytes, std::size_t max_bytes, std::size_t* received,
                    int commit) {
  // Null returns before the lock is taken and leaves received unwritten.
  if (block == nullptr) return 0;
  std::size_t scratch = 0;
  detail::state_lock lock(detail::global_heap);
  return detail::shrink_block(detail::global_heap, block, min_bytes, max_bytes, commit != 0,
                              received != nullptr ? *received : scratch)
             ? 1
             : 0;
}

}  // namespace container
}  // namespace zorvic
