// The allocator's extended operations on one heap: resizing a block in place, the allocation
// command, batch allocation and release. None takes the state's lock: the exported entry points
// hold it around each call.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_EXTENSIONS_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_EXTENSIONS_HPP

#include "detail/heap_state.hpp"
#include "zorvic/container/allocator.hpp"

namespace zorvic {
namespace container {
namespace detail {

static_assert(word != 4 || all_contiguous == 0xFFFFFFFFu, "all contiguous is the largest size");

// The chunk size for a request, or a size no chunk reaches for requests heap_malloc refuses.
inline size_type request_to_chunk_or_never(size_type n) {
  return n >= max_request ? ~size_type(0) : request_to_chunk(n);
}

// A live block of this heap, checked as a release checks it: above the lowest address, in use,
// followed (at a higher address: tested before the follower is read) by a chunk that knows it.
// Anything else ends the process.
inline void check_inuse_chunk(const heap_state& m, const chunk* p) {
  if (m.top == nullptr || !ok_address(m, p) || !is_inuse(p)) corrupt_heap();
  const chunk* next = chunk_plus(const_cast<chunk*>(p), chunk_size(p));
  if (!(byte_ptr(p) < byte_ptr(next)) || !prev_inuse(next)) corrupt_heap();
}

// Resizes chunk p in place to at least min_nb and at most des_nb bytes (des_nb below min_nb
// counts as min_nb); p or null. A chunk larger than des_nb is cut down when at least a minimum
// chunk comes free; growing into the top leaves at least one alignment unit of top.
chunk* resize_in_place(heap_state& m, chunk* p, size_type min_nb, size_type des_nb);

// The shrink step of dlmalloc_shrink and the shrink commands.
bool shrink_block(heap_state& m, void* block, size_type min_bytes, size_type max_bytes, bool commit,
                  size_type& received);

// Growing backwards by whole objects of m bytes towards t bytes from r usable bytes: the start
// moves down by `need`, a multiple of `unit` (the least common multiple of m and the chunk
// alignment, so the start stays aligned and a whole number of objects away). False when the
// expansion cannot keep whole objects (t not a multiple of m, or m 0); for m a power of two such a
// t ends the process.
struct backward_step {
  size_type unit;
  size_type need;
};
bool backward_need(size_type m, size_type t, size_type r, backward_step& step);

// The expansion of the allocation command: forwards, then backwards with target `preferred`
// (preferred-only rule) or `limit` (minimum rule). The block's (possibly moved) start or null.
void* expand_block(heap_state& m, void* block, unsigned command, size_type object_size, size_type limit,
                   size_type preferred, bool minimum_rule, size_type& received);

// A new counted block of preferred bytes, else of limit bytes; received = its usable size.
void* allocate_block(heap_state& m, size_type limit, size_type preferred, size_type& received);

zorvic_cont_command_ret_impl allocation_command(heap_state& m, unsigned command, size_type object_size,
                                                size_type limit, size_type preferred, size_type& received,
                                                void* reuse);
bool grow_block(heap_state& m, void* block, size_type min_bytes, size_type max_bytes, size_type& received);

bool multialloc_nodes(heap_state& m, size_type count, size_type element_size, size_type contiguous,
                      zorvic_cont_memchain_impl& chain);
bool multialloc_arrays(heap_state& m, size_type count, const size_type* sizes, size_type element_size,
                       size_type contiguous, zorvic_cont_memchain_impl& chain);
void multidealloc(heap_state& m, zorvic_cont_memchain_impl& chain);

}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_EXTENSIONS_HPP
