// The memory format of a chunk and the accessors of its boundary tags.
//
// A chunk starts on a chunk_align boundary; the block handed out starts user_offset after it.
//   word 0  prev_size   size of the previous chunk while that one is free (else its user data)
//   word 1  head        chunk size | in-use bit (2) | prev-in-use bit (1)
//   word 2  next_free   free chunks: next in the small bin list or in the equal-size ring
//   word 3  prev_free   free chunks: previous in that list or ring
//   word 4  child[0]    free tree chunks: the `left` child (key bit 0)
//   word 5  child[1]    free tree chunks: the `right` child (key bit 1)
//   word 6  parent      free tree chunks: parent node, the bin slot for a root, null in a ring
//   word 7  bin_index   free tree chunks: index of its tree bin
// Invariants: a free chunk's size is also in the prev_size word after it (its foot); two free
// chunks are never adjacent; a chunk with both status bits clear is a direct chunk alone in its
// own region, its prev_size holding the distance from the region start.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_CHUNK_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_CHUNK_HPP

#include "detail/heap_constants.hpp"

namespace zorvic {
namespace container {
namespace detail {

// One type for every chunk, so that links are always read through the type they were written.
struct chunk {
  size_type prev_size;
  size_type head;
  chunk* next_free;
  chunk* prev_free;
  chunk* child[2];
  chunk* parent;
  size_type bin_index;
};

inline char* byte_ptr(chunk* p) { return reinterpret_cast<char*>(p); }
inline const char* byte_ptr(const chunk* p) { return reinterpret_cast<const char*>(p); }
inline chunk* chunk_at(char* p) { return reinterpret_cast<chunk*>(p); }
inline chunk* chunk_plus(chunk* p, size_type offset) { return chunk_at(byte_ptr(p) + offset); }
inline chunk* chunk_minus(chunk* p, size_type offset) { return chunk_at(byte_ptr(p) - offset); }
inline void* user_pointer(chunk* p) { return byte_ptr(p) + user_offset; }
inline chunk* chunk_of(const void* mem) {
  return chunk_at(const_cast<char*>(static_cast<const char*>(mem)) - user_offset);
}

inline size_type chunk_size(const chunk* p) { return p->head & ~flag_mask; }
inline bool prev_inuse(const chunk* p) { return (p->head & prev_inuse_bit) != 0; }
inline bool inuse_bit_set(const chunk* p) { return (p->head & inuse_bit) != 0; }
// In use for the validity checks: anything but prev-in-use alone (direct chunks included).
inline bool is_inuse(const chunk* p) { return (p->head & status_bits) != prev_inuse_bit; }
inline bool is_direct(const chunk* p) { return (p->head & status_bits) == 0; }
inline chunk* next_chunk(chunk* p) { return chunk_plus(p, chunk_size(p)); }

// Bytes to add to p so that p + user_offset is a multiple of chunk_align.
inline size_type align_offset_for_chunk(const void* p) {
  const size_type a = reinterpret_cast<size_type>(p) + user_offset;
  return (a & align_mask) == 0 ? 0 : (chunk_align - (a & align_mask)) & align_mask;
}
inline chunk* align_as_chunk(char* p) { return chunk_at(p + align_offset_for_chunk(p)); }

// Marking. "of_inuse": head = s + both bits, the next head untouched (the caller writes it).
inline void set_size_and_prev_inuse_of_inuse(chunk* p, size_type s) { p->head = s | status_bits; }
// Head = s + both bits, and the chunk after it learns that its predecessor is in use.
inline void set_inuse_and_prev_inuse(chunk* p, size_type s) {
  p->head = s | status_bits;
  chunk_plus(p, s)->head |= prev_inuse_bit;
}
// Head = s + in-use + p's own prev-in-use bit; the next chunk gets prev-in-use.
inline void set_inuse(chunk* p, size_type s) {
  p->head = (p->head & prev_inuse_bit) | s | inuse_bit;
  chunk_plus(p, s)->head |= prev_inuse_bit;
}
// A free chunk: head = s + prev-in-use, foot written.
inline void set_size_and_prev_inuse_of_free(chunk* p, size_type s) {
  p->head = s | prev_inuse_bit;
  chunk_plus(p, s)->prev_size = s;
}
// As above, and the following chunk n learns that its predecessor is free.
inline void set_free_with_prev_inuse(chunk* p, size_type s, chunk* n) {
  n->head &= ~prev_inuse_bit;
  set_size_and_prev_inuse_of_free(p, s);
}

// A region obtained from the system. The newest is embedded in the heap state; older ones live
// in 24-byte (i386) segment-record chunks at the end of their own segment.
struct segment {
  char* base;
  size_type size;
  segment* next;
  size_type flags;  // 1: obtained from the system by the heap
};
static_assert(sizeof(segment) == 4 * word, "a segment record is four words");

inline bool segment_holds(const segment* s, const void* a) {
  const char* p = static_cast<const char*>(a);
  return p >= s->base && p < s->base + s->size;
}

}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_CHUNK_HPP
