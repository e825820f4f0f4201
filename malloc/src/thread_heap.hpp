// A thread's heap of small blocks: per size class a list of pages that have blocks to give (the
// front one serves), a list of its full pages, a few empty pages kept for reuse, and the list of
// full pages that other threads' releases made usable again. A block is handed out by popping its
// page's free list and released by its owner by pushing it there again; a release by any other
// thread pushes onto the page's thread_free stack (one compare-exchange, no lock), and the owner
// takes that stack over when its own list runs dry. When a full page gets such a release, the
// releaser also puts the page on its owner's notified list, once, so that the owner never looks
// at full pages for free blocks. Heaps are never given back: a thread's end leaves its heap, with
// the pages that still hold blocks, to the next thread that starts (orphan).
#ifndef ZORVIC_MALLOC_SRC_THREAD_HEAP_HPP
#define ZORVIC_MALLOC_SRC_THREAD_HEAP_HPP

#include <atomic>
#include <cstddef>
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
// Releases of other heaps' blocks gathered before they go to their pages.
constexpr unsigned remote_batch = 32;

struct thread_heap {
  // The front of each class's list of pages with blocks to give (empty_page when there is none).
  small_page* pages[class_count] = {};
  small_page* full = nullptr;   // pages set aside as full, every class (doubly linked)
  small_page* cache = nullptr;  // empty pages, linked through next
  unsigned cached = 0;
  unsigned char kind = heap_unbound;
  // Full pages that got a release from another thread (pushed by the releasers, taken whole by the
  // owner), linked through next_notified.
  std::atomic<small_page*> notified{nullptr};
  // Blocks of other heaps this thread released, not yet pushed to their pages (so not read nor
  // written yet: they go a batch at a time, their misses overlapping).
  void* remote[remote_batch] = {};
  unsigned remote_count = 0;
  thread_heap* next_heap = nullptr;    // every heap (orphans' lock)
  thread_heap* next_orphan = nullptr;  // orphans (orphans' lock)
};

// A page that never has a block: the front of every empty class list. Never written.
extern small_page empty_page;
extern __thread thread_heap* current_heap __attribute__((tls_model("initial-exec")));

// The ways out of the fast paths.
// pre: the class's front page of h has no free block (or h is no live heap). Null with ENOMEM when
// no memory can be had.
void* small_allocate_slow(thread_heap* h, unsigned cls, std::size_t bytes);
// Ends the process: block, taken off its page's free list, holds no tag (it was released twice
// and handed out since, or its memory was written after its release).
[[noreturn, gnu::cold]] void free_list_broken(const void* block);
// pre: the owner pushed a block onto pg, which then became empty or was in the full list.
void small_release_owner_slow(thread_heap* h, small_page* pg);
// pre: block is a live block of pg, released by a thread (of heap h) other than its owner.
void small_release_remote(thread_heap* h, small_page* pg, void* block);
// The gathered releases of h go to their pages.
void flush_remote(thread_heap* h);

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
