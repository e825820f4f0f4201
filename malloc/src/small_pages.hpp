// Pages of small blocks. Segments of 4 MiB, aligned to their size, hold 64 slots of 64 KiB: the
// first holds the segment's header (the descriptors of its pages and their free bits), the 63
// others are pages, each serving blocks of one size class to the one thread heap that owns it.
// A block's page is found from its address alone: the segment is the address rounded down to
// 4 MiB, the page its 64 KiB slot there (so no header precedes any block). The page map names the
// segments' slots as small pages, so that a pointer is taken for a block only inside a segment.
//
// Page states, with the one who may change the page's own lists:
//   free     in the page arena (its lock); cls == no_class
//   cached   empty, in its heap's page cache (the heap's thread); cls == no_class
//   in use   in its heap's class list or full list (the heap's thread, or for a heap without a
//            thread, whoever holds the orphans' lock); cls is the class
// Invariants of a page in use: blocks on `free` + used == carved (blocks in bins count as used);
// the blocks on thread_free are among the used ones until the owner collects them; every block
// on either list holds its list tag.
#ifndef ZORVIC_MALLOC_SRC_SMALL_PAGES_HPP
#define ZORVIC_MALLOC_SRC_SMALL_PAGES_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "size_classes.hpp"

namespace zorvic {
namespace process_heap {

struct thread_heap;

constexpr unsigned segment_shift = 22;  // 4 MiB, on both word sizes
constexpr std::size_t segment_bytes = std::size_t(1) << segment_shift;
constexpr unsigned small_page_shift = 16;  // 64 KiB
constexpr std::size_t small_page_bytes = std::size_t(1) << small_page_shift;
constexpr unsigned pages_per_segment = 1u << (segment_shift - small_page_shift);  // slot 0: the header
constexpr std::uint8_t no_class = 0xFF;
constexpr std::uint32_t max_page_blocks = small_page_bytes >> small_step_shift;

// States of a page's thread_free word, in its low bits (blocks are 16-byte aligned):
//   normal     remote frees are pushed
//   full       the owner set the page aside as full: the first remote free also tells the owner
//   notifying  that free is putting the page on its owner's notified list
//   notified   the page is on that list: nothing more to tell until the owner took it off
enum : std::uintptr_t { tf_normal = 0, tf_full = 1, tf_notifying = 2, tf_notified = 3, tf_state = 3 };

// A released block: its first word links it while it is on a page's list, the 8 bytes at offset
// 8 hold a tag (a per-process key mixed with its address) until it is handed out again (which
// clears them): bin_tag(block) while it is in a thread's bin, list_tag(block) while it is on a
// page's free list or thread_free stack. A release writes the bin's tag and reads nothing of the
// block (a block out of the cache costs a write no wait); every move checks the tag of the state
// the block leaves and writes the next one, so that a block released twice is found by the
// second of its moves: handed out from a bin without the bin's tag (the first copy took it
// off), or sent from a bin to its page without it (the first copy went there already, or was
// handed out). A page's count of blocks in use so never counts a block back twice.
struct free_block {
  free_block* next;
};
inline std::uint64_t& tag_word(void* block) {
  return *reinterpret_cast<std::uint64_t*>(static_cast<char*>(block) + 8);
}
// (Hidden: the fast paths load it straight, not through the table of global addresses.)
extern std::uint64_t tag_key
    __attribute__((visibility("hidden")));  // per process, set before the first segment exists
inline std::uint64_t bin_tag(const void* block) {
  return tag_key ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
}
inline std::uint64_t list_tag(const void* block) { return ~bin_tag(block); }
inline bool holds_bin_tag(void* block) { return tag_word(block) == bin_tag(block); }
inline bool holds_list_tag(void* block) { return tag_word(block) == list_tag(block); }
// Released and not handed out since (in a bin or on a list).
inline bool holds_a_tag(void* block) { return holds_bin_tag(block) || holds_list_tag(block); }

// The word of a page's thread_free stack: the head block's address with the page's state in its
// low bits (blocks are 16-byte aligned), and the count of blocks in the stack above bit 48 (so
// that the owner who takes the stack over need not walk it to count it: the walk would wait for
// every block in turn, each written last by another processor). The count is in the word the
// pushes compare and exchange, so that it always counts the stack the word heads (a head read
// from the block could be one handed out and released again at the same address meanwhile).
// Addresses lie below 2^48: the user space of x86_64 and of AArch64 with 48-bit virtual
// addresses; on i386 the word is 64 bits all the same (a double-word compare-exchange).
using stack_word = std::uint64_t;
constexpr unsigned stack_count_shift = 48;
constexpr stack_word stack_address_mask = (stack_word(1) << stack_count_shift) - 1;
static_assert(small_page_bytes / 16 < (std::size_t(1) << (64 - stack_count_shift)), "a page's count fits");
inline free_block* stack_blocks(stack_word w) {
  return reinterpret_cast<free_block*>(
      static_cast<std::uintptr_t>(w & stack_address_mask & ~stack_word(tf_state)));
}
inline std::uintptr_t stack_state(stack_word w) { return static_cast<std::uintptr_t>(w & tf_state); }
inline std::uint32_t stack_count(stack_word w) { return static_cast<std::uint32_t>(w >> stack_count_shift); }
inline stack_word with_state(stack_word w, std::uintptr_t state) {
  return (w & ~stack_word(tf_state)) | state;
}
inline stack_word make_stack(free_block* head, std::uint32_t count, std::uintptr_t state) {
  return static_cast<stack_word>(reinterpret_cast<std::uintptr_t>(head)) | state |
         (static_cast<stack_word>(count) << stack_count_shift);
}

// What any thread that releases a block of a page reads of it (relaxed: the block's handing over
// orders them for a live block). The segment's header keeps these of all its pages together, 16
// bytes a page, apart from the rest of their descriptors (whose owner's lists change as blocks
// come and go), at an offset the segment's address picks (hot_entries below).
struct alignas(16) page_hot {
  std::atomic<thread_heap*> owner{nullptr};
  // ceil(2^32 / the class's block size) (0 while the page is not in use).
  std::atomic<std::uint32_t> reciprocal{0};
  std::atomic<std::uint16_t> carved{0};  // blocks cut from the page's start so far
  std::atomic<std::uint8_t> cls{no_class};
};
static_assert(max_page_blocks <= 0xFFFF, "a page's count of blocks fits carved");

struct small_page {
  // The owner's (see the states above).
  free_block* free = nullptr;
  std::uint32_t used = 0;
  std::uint8_t in_full = 0;    // in the heap's full list
  std::uint8_t mark = 0;       // the checker's
  small_page* next = nullptr;  // in the list the state names
  small_page* prev = nullptr;
  small_page* next_notified = nullptr;  // on the owner's notified list
  // Blocks released by other threads (a stack, one compare-exchange a push of a chain), the
  // page's state and the stack's count (stack_word); on a line of its own, apart from the owner's
  // fields.
  alignas(64) std::atomic<stack_word> thread_free{0};

  // The page's entry among its segment's (pre: a page of a segment, not empty_page).
  page_hot& hot();
  std::atomic<std::uint8_t>& cls() { return hot().cls; }
  std::atomic<std::uint16_t>& carved() { return hot().carved; }
  std::atomic<std::uint32_t>& reciprocal() { return hot().reciprocal; }
  std::atomic<thread_heap*>& owner() { return hot().owner; }
};

struct segment_header {
  small_page pages[pages_per_segment];  // pages[0] describes the header's own slot: never used
  segment_header* next;                 // every segment, newest first
};
// The hot entries of a segment's pages lie in its header's slot too, at an offset that the
// segment's address picks among 32 (from 16 KiB on, 1 KiB apart): at one offset for all, the
// entries of every segment would fall into the same few sets of the processor's caches (which
// index lines by the low bits of their addresses) and push each other out.
constexpr std::size_t hot_first = 16 << 10;
constexpr unsigned hot_colours = 32;
static_assert(sizeof(segment_header) <= hot_first &&
                  hot_first + hot_colours * (std::size_t(1) << 10) <= small_page_bytes &&
                  sizeof(page_hot) * pages_per_segment <= (std::size_t(1) << 10),
              "the header and every placement of the hot entries fit the slot");
inline page_hot* hot_entries(std::uintptr_t segment) {
  return reinterpret_cast<page_hot*>(segment + hot_first +
                                     (((segment >> segment_shift) & (hot_colours - 1)) << 10));
}

// The stretch of address space that segments are carved from first, one after another: a release
// tells a block of a segment there from anything else by its address alone, without the page
// map. Reserved with the first segment (64 GiB on 64-bit systems, charged nothing until carved;
// none on 32-bit ones, whose address space is too small to set so much aside); segments beyond
// it, or all of them when the system refuses the reservation, are mapped one by one and known
// through the page map only (which knows every segment). `bytes` covers the segments carved so
// far, set after each one is in place (and after `base`, which never changes once set).
constexpr std::size_t segment_span_bytes = sizeof(void*) == 8 ? std::size_t(1) << 36 : 0;
struct span_bounds {
  std::atomic<std::uintptr_t> base{0};
  std::atomic<std::uintptr_t> bytes{0};
};
extern span_bounds segment_span __attribute__((visibility("hidden")));
inline bool in_segment_span(const void* p) {
  const std::uintptr_t bytes = segment_span.bytes.load(std::memory_order_acquire);
  return reinterpret_cast<std::uintptr_t>(p) - segment_span.base.load(std::memory_order_relaxed) < bytes;
}

inline segment_header* segment_of(const void* p) {
  return reinterpret_cast<segment_header*>(reinterpret_cast<std::uintptr_t>(p) & ~(segment_bytes - 1));
}
inline unsigned page_index_of(const void* p) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) >> small_page_shift) &
         (pages_per_segment - 1);
}
inline small_page* page_of(const void* p) { return &segment_of(p)->pages[page_index_of(p)]; }
inline unsigned index_in_segment(const small_page* pg) {
  return static_cast<unsigned>(pg - segment_of(pg)->pages);
}
inline page_hot& small_page::hot() {
  return hot_entries(reinterpret_cast<std::uintptr_t>(segment_of(this)))[index_in_segment(this)];
}
// The hot entry of the page that p lies in (pre: p lies in a segment). The address's bits of the
// page's slot (16 to 21) and of the segment's placement (22 to 26) sit side by side, as do the
// entry's index (from bit 4: 16 bytes an entry) and the placement (from bit 10: 1 KiB apart):
// one shift and one mask give both.
static_assert(sizeof(page_hot) == 16 && pages_per_segment * sizeof(page_hot) == (std::size_t(1) << 10) &&
                  segment_shift - small_page_shift == 6,
              "an entry's index and the placement are adjacent bits");
inline page_hot& hot_of(const void* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  constexpr std::uintptr_t bits = ((std::uintptr_t(hot_colours) << 6) - 1) << 4;  // index, placement
  return *reinterpret_cast<page_hot*>((a & ~(segment_bytes - 1)) + hot_first +
                                      ((a >> (small_page_shift - 4)) & bits));
}
inline char* page_start(small_page* pg) {
  return reinterpret_cast<char*>(segment_of(pg)) + (std::size_t(index_in_segment(pg)) << small_page_shift);
}
inline std::uint32_t page_capacity(unsigned cls) {
  return static_cast<std::uint32_t>(small_page_bytes / classes.size[cls]);
}

// The block index within its page of p (pre: p lies in a segment), or no_block when p is no
// block that its page handed out (not at a block's start, or not carved yet, or the page not in
// use). Reads only the page's hot entry. With r = ceil(2^32 / size) = (2^32 + e) / size
// (0 <= e < size), offset = q size + k (k < size) gives offset r = q 2^32 + q e + k r, where
// q e < 2^16 <= r (a page holds 2^16 bytes; sizes are below 2^15, so r > 2^17) and
// k r + q e < 2^32: the high half of the product is the quotient q, and the low half is below r
// exactly when k is 0, a block's start.
constexpr std::uint32_t no_block = 0xFFFFFFFF;
static_assert(small_page_bytes <= (std::size_t(1) << 16) && small_max <= (std::size_t(1) << 15),
              "offsets below 2^16, sizes at most 2^15");
inline std::uint32_t block_index(const void* p) {
  const std::uint32_t off =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p) & (small_page_bytes - 1));
  const page_hot& hot = hot_of(p);
  const std::uint32_t r = hot.reciprocal.load(std::memory_order_relaxed);
  const std::uint64_t product = std::uint64_t(off) * r;
  const auto q = static_cast<std::uint32_t>(product >> 32);
  const bool ok = static_cast<std::uint32_t>(product) < r && q < hot.carved.load(std::memory_order_relaxed);
  return ok ? q : no_block;
}
constexpr std::uint32_t reciprocal_of(std::uint32_t size) {
  return static_cast<std::uint32_t>(((std::uint64_t(1) << 32) + size - 1) / size);
}

// The page arena: the pages of every segment that no heap holds. Thread-safe.
// post: a page in the free state (its descriptor reset), or null when the system has no memory.
small_page* take_free_page();
// pre: pg is empty and no heap holds it any more. post: pg is free; its memory may be discarded.
void give_free_page(small_page* pg);

// Fork: the arena's lock is held across it.
void lock_page_arena();
void unlock_page_arena();

// Every segment, newest first (segments are never given back: the list only grows).
segment_header* first_segment();
// Pages in the arena, resident and discarded.
struct free_page_counts {
  std::size_t resident, discarded;
};
free_page_counts count_free_pages();
// pre: the arena's lock is held (lock_page_arena). Marks (mark = 1) every page of the arena's
// lists; the first fault found, or null: a page in use among them, or one listed twice.
const char* mark_free_pages(const void*& where);

}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_SMALL_PAGES_HPP
