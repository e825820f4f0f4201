// A thread's heap of small blocks: per size class a bin of released blocks (a stack of pointers),
// a list of pages that have blocks to give (the front one serves), a list of its full pages, a
// few empty pages kept for reuse, and the list of full pages that other threads' releases made
// usable again.
//
// Every release, of the thread's own blocks and of any other heap's, pushes the pointer on the
// releasing thread's bin of the block's class, and every allocation pops the bin: the block
// handed out is the one released last, whose line is still in the cache, and nothing of a block
// is read or linked while it moves through a bin. A bin runs between its pages and the thread in
// batches: an allocation that finds it empty fills half of it from the class's pages (whose own
// lists, blocks others released to them and untouched rest serve as before), and a release that
// finds it full sends its older half to their pages: the thread's own blocks onto their pages'
// lists, other heaps' blocks, one chain per page, onto the pages' thread_free stacks (one
// compare-exchange, no lock), which their owners take over when their own lists run dry (in a
// bin the thread allocates from, other heaps' blocks stay while its own make room). A bin's
// bound starts low and doubles each time an allocation finds it empty, up to its class's
// capacity: a thread that only releases a class (a consumer of others' blocks) keeps few of
// them, one that cycles through many keeps them all.
//
// When a full page gets a release from another thread, the releaser also puts the page on its
// owner's notified list, once, so that the owner never looks at full pages for free blocks.
// Heaps are never given back: a thread's end sends its bins to the pages and leaves its heap,
// with the pages that still hold blocks, to the next thread that starts (orphan).
#ifndef ZORVIC_MALLOC_SRC_THREAD_HEAP_HPP
#define ZORVIC_MALLOC_SRC_THREAD_HEAP_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "small_pages.hpp"

namespace zorvic {
namespace process_heap {

enum heap_kind : unsigned char {
  heap_unbound,  // the heap of threads that have not allocated yet (none of its own)
  heap_live,     // a thread's
  heap_exited,   // the heap of threads whose end has run (none of their own)
  heap_orphan,   // its thread ended; its pages wait for the next thread (orphans' lock)
  heap_lost,     // in a child process, the heap of a thread of the parent
};

// Empty pages a heap keeps (beyond them, pages go back to the arena).
constexpr unsigned heap_cache_pages = 4;

// A bin's capacity: 256 KiB of blocks, at least 4 and at most 2048 of them; its bound at the
// start. What the bounds of a heap's bins grow beyond their start comes to at most bin_budget
// bytes of blocks.
constexpr unsigned bin_capacity(unsigned c) {
  const std::size_t n = (std::size_t(256) << 10) / class_size_of(c);
  return n < 4 ? 4u : n > 2048 ? 2048u : static_cast<unsigned>(n);
}
constexpr std::size_t bin_budget = std::size_t(8) << 20;
constexpr unsigned bin_start = 16;
// Blocks an empty bin takes from the pages at a time: 4 KiB of them, at least 4 (a thread that
// only allocates keeps no more than that per class beyond what it hands out).
constexpr unsigned bin_fill(unsigned c) {
  const std::size_t n = (std::size_t(4) << 10) / class_size_of(c);
  return n < 4 ? 4u : static_cast<unsigned>(n);
}
// Slots of a heap's bins: each bin's capacity and one slot before it that stays null.
constexpr std::size_t count_bin_slots() {
  std::size_t n = 0;
  for (unsigned c = 0; c < class_count; ++c) n += bin_capacity(c) + 1;
  return n;
}
constexpr std::size_t bin_slots = count_bin_slots();

// Blocks of other heaps go back to their owners in packets of pointers (the blocks untouched),
// from a pool each heap has; a packet that was taken apart goes back to its sender.
constexpr unsigned packet_blocks = 60;  // a packet holds 64 words
struct remote_packet {
  remote_packet* next = nullptr;  // on an inbox, a returned stack or the sender's spare list
  thread_heap* sender = nullptr;
  thread_heap* receiver = nullptr;  // while the sender fills it
  std::uintptr_t count = 0;
  void* blocks[packet_blocks] = {};
};
// A heap's packets, and those it fills at a time (one per owner): a packet goes when it is full,
// or when the thread ends (or its heap is flushed).
constexpr unsigned heap_packets = 32;
constexpr unsigned open_packets = 4;
// A bin's slot holds a block of another heap with this bit set: its tag was not written.
constexpr std::uintptr_t foreign_bit = 1;

// A class's bin: the blocks at [base, top), the last released on top; top stays at most limit,
// which stays at most base + bin_capacity. base[-1] always holds null, so that a release can
// compare the block with the one below top without a test for an empty bin. The bins of the
// heaps that are no thread's own are all null: every allocation and release leaves the fast path.
// `refilled` tells that the thread allocates from the bin: an allocation found it empty at least
// once (a thread that only releases the class, a consumer of others' blocks, never does). Four
// words, so that a class's bin is found with a shift.
struct alignas(4 * sizeof(void*)) class_bin {
  void** top = nullptr;
  void** base = nullptr;
  void** limit = nullptr;
  std::uintptr_t refilled = 0;
};

struct thread_heap {
  class_bin bins[class_count] = {};
  // The front of each class's list of pages with blocks to give (empty_page when there is none).
  small_page* pages[class_count] = {};
  small_page* full = nullptr;   // pages set aside as full, every class (doubly linked)
  small_page* cache = nullptr;  // empty pages, linked through next
  unsigned cached = 0;
  unsigned char kind = heap_unbound;
  std::size_t bin_bytes = 0;  // what the bins' bounds grew beyond their start, in bytes of blocks
  // Full pages that got a release from another thread (pushed by the releasers, taken whole by the
  // owner), linked through next_notified.
  std::atomic<small_page*> notified{nullptr};
  // Packets of this heap's blocks that other threads released (pushed by them, taken whole by the
  // owner); closed_inbox while the heap has no thread (senders then push onto the pages).
  std::atomic<remote_packet*> inbox{nullptr};
  remote_packet* spare = nullptr;              // this heap's packets at hand
  remote_packet* outgoing[open_packets] = {};  // being filled, each for another owner
  unsigned outgoing_count = 0;
  std::atomic<remote_packet*> returned{nullptr};  // its packets back from their receivers
  thread_heap* next_heap = nullptr;               // every heap (orphans' lock)
  thread_heap* next_orphan = nullptr;             // orphans (orphans' lock)
};

// A page that never has a block: the front of every empty class list. Never written.
extern small_page empty_page;
// The inbox of a heap without a thread (an orphan's): never a packet.
extern remote_packet closed_inbox;
extern __thread thread_heap* current_heap __attribute__((tls_model("initial-exec")));

// The ways out of the fast paths.
// pre: the class's bin of h is empty (or h is no live heap). Null with ENOMEM when no memory can
// be had.
void* small_allocate_slow(thread_heap* h, unsigned cls, std::size_t bytes) noexcept;
// Ends the process: block, taken off a bin or a page's free list, holds no tag (it was released
// twice and handed out since, or its memory was written after its release).
[[noreturn, gnu::cold]] void free_list_broken(const void* block);
// Ends the process: block is the one released last into its bin.
[[noreturn, gnu::cold]] void released_twice(const void* block);
// pre: block is a live block of pg; the bin of its class of h is full (or h is no live heap).
void small_release_slow(thread_heap* h, small_page* pg, void* block) noexcept;
// Every bin of h goes to the pages.
void flush_bins(thread_heap* h);

// Blocks of this heap's pages released by others taken back, and its empty pages (the cached ones
// too) given to the arena; for tests and thread exit.
void flush_heap(thread_heap* h);
// Pages of orphans that others' releases emptied go back to the arena.
void sweep_orphans();

// The checker of the small pages: every segment's pages, the arena's free pages, and the lists of
// the calling thread's heap and of every orphan, whose every block is checked (the heaps of other
// running threads change under it: only their pages' classes and owners are). "" when sound.
std::string check_small_pages();

// Fork: every lock of the small pages is held across it; the child keeps its own thread's heap
// and the orphans, the heaps of the parent's other threads are lost to it.
void small_fork_prepare();
void small_fork_parent();
void small_fork_child();

}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_THREAD_HEAP_HPP
