// Every size of the heap, derived from the machine word and the chunk alignment once. The i386
// figures are the ones the allocator was first laid out for; the x86_64 figures are the same
// formulas with 8-byte words. A build may ask for a larger alignment with ZORVIC_HEAP_CHUNK_ALIGN
// (the drop-in malloc's own copy of the core does, for 16-byte blocks on i386: last column).
//
//                                   formula                               i386        x86_64      i386/16
//   word                            sizeof(void*)                         4           8           4
//   chunk_align                     2 * word, or the build's              8           16          16
//   chunk_overhead (in-use chunk)   word (the head)                       4           8           4
//   direct_overhead                 2 * word (prev_size + head)           8           16          8
//   min_chunk                       4 * word (prev_size, head, links)     16          32          16
//   user_offset (chunk -> block)    2 * word                              8           16          8
//   min_request (below: min_chunk)  min_chunk - word - 1                  11          23          11
//   max_request                     2^bits - 4 * min_chunk                0xFFFFFFC0  2^64 - 128  0xFFFFFFC0
//   small_bin_shift                 log2(chunk_align)                     3           4           4
//   min_large_size                  32 << small_bin_shift                 256         512         512
//   max_small_request               min_large_size-1 - align_mask - word  244         488         492
//   tree_bin_shift                  small_bin_shift + 5                   8           9           9
//   segment_record_chunk            pad(4 words of record)                24          48          32
//   top_reserve                     record chunk + min_chunk (*)          40          80          56
//   fencepost_head                  word | both status bits               7           11          7
//   grow_pad                        top_reserve + chunk_align             48          96          72
//   direct_pad                      6 * word + align_mask                 31          63          39
//   direct_foot                     4 * word                              16          32          16
//   batch_run_budget (bytes a run)  fixed                                 4096        4096        4096
//   all_contiguous_budget           max_request + chunk_overhead          0xFFFFFFC4  2^64 - 120  0xFFFFFFC4
// (*) raised until top_reserve - user_offset is a multiple of chunk_align (8 more on i386/16): the
//     top of a region, which ends top_reserve before the region's end, then ends on a chunk
//     position, so its size is whole units too.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_HEAP_CONSTANTS_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_HEAP_CONSTANTS_HPP

#include <climits>
#include <cstddef>
#include <cstdint>

#include "detail/bit_scan.hpp"

namespace zorvic {
namespace container {
namespace detail {

using size_type = std::size_t;
static_assert(sizeof(size_type) == sizeof(void*), "a size and a pointer share the machine word");

constexpr size_type word = sizeof(void*);
constexpr size_type size_bits = word * CHAR_BIT;
#ifdef ZORVIC_HEAP_CHUNK_ALIGN
constexpr size_type chunk_align = ZORVIC_HEAP_CHUNK_ALIGN;
#else
constexpr size_type chunk_align = 2 * word;
#endif
constexpr size_type align_mask = chunk_align - 1;
static_assert((chunk_align & align_mask) == 0, "the chunk alignment is a power of two");

// An in-use chunk costs its head word: its user area runs into the next chunk's prev_size word.
constexpr size_type chunk_overhead = word;
// A direct chunk has no next chunk to borrow from: prev_size and head are its overhead.
constexpr size_type direct_overhead = 2 * word;
// A free chunk needs prev_size, head and its two list links.
constexpr size_type min_chunk = 4 * word;
constexpr size_type user_offset = 2 * word;
// Chunks start user_offset before an aligned address and their sizes are whole units: the
// smallest chunk must be one, which allows an alignment of 2 or 4 words.
static_assert(chunk_align >= user_offset && min_chunk % chunk_align == 0,
              "the chunk alignment is 2 or 4 words");
// Requests below this get the minimum chunk; from here on the chunk is the request plus its
// overhead, rounded up to the alignment.
constexpr size_type min_request = min_chunk - chunk_overhead - 1;
// Requests at or above this are refused before any rounding (no wrap-around is possible).
constexpr size_type max_request = size_type(0) - (min_chunk << 2);

// 32 small bins of chunk_align-wide size classes; bin i holds chunks of size i << shift.
constexpr unsigned small_bin_count = 32;
constexpr unsigned tree_bin_count = 32;
constexpr unsigned small_bin_shift = trailing_zeros(chunk_align);
static_assert((size_type(1) << small_bin_shift) == chunk_align, "one small bin per aligned size");
constexpr size_type min_large_size = size_type(small_bin_count) << small_bin_shift;
constexpr size_type max_small_size = min_large_size - 1;
constexpr size_type max_small_request = max_small_size - align_mask - chunk_overhead;
// Tree bin 0 starts at min_large_size = 1 << tree_bin_shift.
constexpr unsigned tree_bin_shift = small_bin_shift + 5;
static_assert((size_type(1) << tree_bin_shift) == min_large_size, "tree bins start where small bins end");

// Status bits of a chunk head.
constexpr size_type prev_inuse_bit = 1;
constexpr size_type inuse_bit = 2;
constexpr size_type status_bits = prev_inuse_bit | inuse_bit;
constexpr size_type flag_mask = 7;  // cleared to obtain the chunk size

constexpr size_type pad_request(size_type n) { return (n + chunk_overhead + align_mask) & ~align_mask; }
constexpr size_type request_to_chunk(size_type n) { return n < min_request ? min_chunk : pad_request(n); }

// A segment record is four words; the chunk that holds an older one is an ordinary in-use chunk.
constexpr size_type segment_record_chunk = pad_request(4 * word);
constexpr size_type segment_record_head = segment_record_chunk | status_bits;
// The top ends this far before its segment's end, so that a record chunk and a minimum chunk fit
// there when the segment stops being the newest; rounded so that the top ends on a chunk position
// (the regions' ends are page-aligned).
constexpr size_type top_reserve =
    user_offset + ((segment_record_chunk + min_chunk - user_offset + align_mask) & ~align_mask);
// Marks the words at the end of an older segment that belong to no chunk.
constexpr size_type fencepost_head = word | status_bits;
// From the end of the old top's segment back to the record chunk position (before alignment).
constexpr size_type record_back = segment_record_chunk + 4 * word + align_mask;
// A new heap region holds the request, the top reserve and the alignment slack.
constexpr size_type grow_pad = top_reserve + chunk_align;
// A direct region holds the chunk, 2 words of head, 4 words of trailer and the alignment slack.
constexpr size_type direct_foot = 4 * word;
constexpr size_type direct_pad = 6 * word + align_mask;

// A batch allocation with contiguous 0 carves runs of this many bytes (a byte budget on every
// word size, not a count of words). With all_contiguous, batch arrays may gather every request
// heap_malloc accepts, plus the overhead subtracted again before the request.
constexpr size_type batch_run_budget = 4096;
constexpr size_type all_contiguous_budget = max_request + chunk_overhead;

// Defaults of the parameters; the granularity is the unit of every region obtained.
constexpr size_type default_granularity = 65536;
constexpr size_type default_direct_threshold = 262144;
constexpr size_type default_trim_threshold = 2097152;
constexpr size_type initial_release_countdown = 4095;

// State flags.
constexpr size_type use_direct_flag = 1;
constexpr size_type use_lock_flag = 2;

static_assert(word != 4 || chunk_align != 8 ||
                  (min_chunk == 16 && max_request == 0xFFFFFFC0u && max_small_request == 244 &&
                   top_reserve == 40 && fencepost_head == 7 && segment_record_head == 27 && grow_pad == 48 &&
                   direct_pad == 31 && record_back == 47 && min_request == 11 &&
                   all_contiguous_budget == 0xFFFFFFC4u),
              "the 32-bit layout");
static_assert(word != 8 || chunk_align != 16 ||
                  (min_chunk == 32 && max_small_request == 488 && top_reserve == 80 && fencepost_head == 11 &&
                   segment_record_head == 51 && grow_pad == 96),
              "the 64-bit layout");
static_assert(word != 4 || chunk_align != 16 ||
                  (min_chunk == 16 && max_request == 0xFFFFFFC0u && max_small_request == 492 &&
                   min_large_size == 512 && segment_record_head == 35 && top_reserve == 56 &&
                   fencepost_head == 7 && grow_pad == 72 && direct_pad == 39 && record_back == 63),
              "the 32-bit layout with 16-byte blocks");

}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_HEAP_CONSTANTS_HPP
