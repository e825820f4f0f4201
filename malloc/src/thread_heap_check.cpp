// The checker of the small pages (thread_heap.hpp).
#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "heaps.hpp"
#include "page_map.hpp"
#include "small_pages.hpp"
#include "thread_heap.hpp"

namespace zorvic {
namespace process_heap {

namespace {

// Walks the small pages' structures and returns the text of the first broken rule, or null when
// they hold, with the address concerned left in `where`. A run clears the pages' marks, then sets
// them as it meets pages in lists: a mark met again shows a page listed twice, and one still clear
// at the end shows a page its heap has lost. Within a page, seen_ does the same for blocks. Marks
// and seen_ are shared state, so two runs must not overlap; check_small_pages holds both locks
// around a run.
class small_checker {
 public:
  const char* run(const void*& where) {
    for (segment_header* s = first_segment(); s != nullptr; s = s->next)
      for (small_page& pg : s->pages) pg.mark = 0;
    // Must follow the clearing, or marks set here would be wiped; a page marked here that a heap
    // also lists is then reported by check_page.
    if (const char* e = mark_free_pages(where)) return e;
    for (thread_heap* h = all_heaps; h != nullptr; h = h->next_heap) {
      // Heaps lost in a fork are passed over here too; check_listed still looks at the class,
      // owner and carved count of their pages.
      if (h->kind != heap_orphan && h != current_heap) continue;
      if (const char* e = check_heap(h, where)) return e;
    }
    // Comes last because check_listed reads the marks that the walks above have left.
    for (segment_header* s = first_segment(); s != nullptr; s = s->next)
      for (small_page& pg : s->pages)
        if (const char* e = check_listed(&pg, where)) return e;
    return nullptr;
  }

 private:
  // Compares pointers only, so h may be garbage; null is never found. Callers use it before they
  // follow an owner pointer.
  bool known_heap(const thread_heap* h) {
    for (thread_heap* k = all_heaps; k != nullptr; k = k->next_heap)
      if (k == h) return true;
    return false;
  }
  const char* check_listed(small_page* pg, const void*& where) {
    where = pg;
    const unsigned c = pg->cls().load(std::memory_order_relaxed);
    thread_heap* owner = pg->owner().load(std::memory_order_relaxed);
    // Tested before the range check, so that a page without a class is not reported as one with a
    // bad class.
    if (c == no_class) {
      if (owner != nullptr) return "a page without a class has an owner";
      return nullptr;  // free, or in a running thread's cache
    }
    if (c >= class_count) return "a page of no class";
    if (!known_heap(owner)) return "a page's owner is no heap";
    // kind is read only after known_heap has accepted the owner. For other running threads' heaps
    // a clear mark means nothing, as their lists were not walked.
    if ((owner->kind == heap_orphan || owner == current_heap) && pg->mark == 0)
      return "a page in no list of its heap";
    if (pg->carved().load(std::memory_order_relaxed) > page_capacity(c)) return "more blocks carved than fit";
    return nullptr;
  }

  // Every block of a list: a block of the page with its tag, met once.
  const char* check_blocks(small_page* pg, free_block* b, std::uint32_t& count, const void*& where) {
    for (; b != nullptr; b = b->next) {
      where = b;
      // The page is compared before the block's tag or link is read, so a stray pointer is
      // reported and not followed.
      const std::uint32_t k = page_of(b) == pg ? block_index(b) : no_block;
      if (k == no_block) return "a free list holds no block of its page";
      if (!holds_list_tag(b)) return "a free block without its list tag";
      // This also ends a walk over a circular list, at the first block met again. Block 70, for
      // example, is bit 6 of word 1.
      if ((seen_[k / 64] >> (k % 64) & 1) != 0) return "a block twice on free lists";
      seen_[k / 64] |= std::uint64_t(1) << (k % 64);
      ++count;
    }
    return nullptr;
  }

  const char* check_page(thread_heap* h, small_page* pg, unsigned c, const void*& where) {
    where = pg;
    if (pg->mark != 0) return "a page listed twice";
    pg->mark = 1;
    if (pg->owner().load(std::memory_order_relaxed) != h)
      return "a page in the lists of a heap not its owner";
    if (pg->cls().load(std::memory_order_relaxed) != c) return "a page in the list of another class";
    // Cleared once for both lists below, so that a block on the page's own list and on thread_free
    // at once is caught.
    std::memset(seen_, 0, sizeof seen_);
    std::uint32_t local = 0, remote = 0;
    if (const char* e = check_blocks(pg, pg->free, local, where)) return e;
    // Acquire, because the walk reads links and tags that other threads wrote before they pushed.
    // The word packs the stack's head and its count.
    free_block* stack = stack_blocks(pg->thread_free.load(std::memory_order_acquire));
    if (const char* e = check_blocks(pg, stack, remote, where)) return e;
    where = stack;
    if (stack_count(pg->thread_free.load(std::memory_order_relaxed)) != remote)
      return "a thread_free stack's count";
    where = pg;
    // Blocks on thread_free or in a bin still count as used, since the page has not taken them
    // back. With 10 carved, 3 on the own list and 7 used, 2 of them on thread_free, both this test
    // and the next hold.
    if (local + pg->used != pg->carved().load(std::memory_order_relaxed))
      return "free blocks and used ones differ from the carved";
    if (remote > pg->used) return "more blocks released by others than in use";
    return nullptr;
  }

  // Every block of a bin: a block handed out by a page of its class, with its bin tag, once in
  // the bin. (Blocks of the calling thread's bins only: the others change under the checker.)
  const char* check_bins(thread_heap* h, const void*& where) {
    for (unsigned c = 0; c < class_count; ++c) {
      const class_bin& bin = h->bins[c];
      where = &bin;
      // A bin without slots has no base[-1] to read.
      if (bin.base == nullptr) continue;
      if (bin.base[-1] != nullptr) return "a bin's slot below it holds a block";
      if (bin.top < bin.base || bin.top > bin.limit || bin.limit > bin.base + bin_capacity(c))
        return "a bin's bounds";
      for (void** s = bin.base; s != bin.top; ++s) {
        const auto bits = reinterpret_cast<std::uintptr_t>(*s);
        void* b = reinterpret_cast<void*>(bits & ~foreign_bit);
        where = b;
        // The page map is asked first, since page_of means something only for an address inside a
        // small segment.
        if (page_map::entry(b) != page_map::small_segment) return "a bin holds no small block";
        small_page* pg = page_of(b);
        if (pg->cls().load(std::memory_order_relaxed) != c || block_index(b) == no_block)
          return "a bin holds no block of its class";
        const bool own = pg->owner().load(std::memory_order_relaxed) == h;
        if (own != ((bits & foreign_bit) == 0)) return "a bin's block marked for the wrong heap";
        if (own && !holds_bin_tag(b)) return "a block in a bin without its bin tag";
        if (!own && holds_a_tag(b)) return "another heap's block in a bin with a tag";
        // Compared without foreign_bit, so a block entered once marked and once plain is still
        // found. The cost is quadratic: a bin of 2048 blocks takes about two million comparisons.
        for (void** t = bin.base; t != s; ++t)
          if ((reinterpret_cast<std::uintptr_t>(*t) & ~foreign_bit) == (bits & ~foreign_bit))
            return "a block twice in a bin";
      }
    }
    return nullptr;
  }

  // Every block of a packet: a block of a page of the receiver's (its untouched contents cannot
  // be told from a live block's).
  const char* check_packet(remote_packet* pk, thread_heap* receiver, const void*& where) {
    where = pk;
    // The count is bounded before it serves as the limit for indexing blocks.
    if (pk->count > packet_blocks || !known_heap(pk->sender)) return "a packet's count or sender";
    for (std::uintptr_t i = 0; i < pk->count; ++i) {
      where = pk->blocks[i];
      if (page_map::entry(pk->blocks[i]) != page_map::small_segment) return "a packet holds no small block";
      small_page* pg = page_of(pk->blocks[i]);
      if (pg->owner().load(std::memory_order_relaxed) != receiver || block_index(pk->blocks[i]) == no_block)
        return "a packet holds no block of its receiver";
    }
    return nullptr;
  }

  // The packets waiting for h, and (the calling thread's heap) those it fills.
  const char* check_packets(thread_heap* h, const void*& where) {
    remote_packet* pk = h->inbox.load(std::memory_order_acquire);
    where = h;
    // Returns before the walk, because closed_inbox is only a marker and not a packet to be read.
    if (h->kind == heap_orphan) return pk != &closed_inbox ? "an orphan's inbox open" : nullptr;
    for (; pk != nullptr; pk = pk->next)
      if (const char* e = check_packet(pk, h, where)) return e;
    if (h != current_heap) return nullptr;
    where = h;
    if (h->outgoing_count > open_packets) return "open packets' count";
    for (unsigned k = 0; k < h->outgoing_count; ++k) {
      remote_packet* out = h->outgoing[k];
      if (out->sender != h || out->receiver == h) return "an open packet's sender or receiver";
      // A packet still being filled is on no inbox, so the expected owner comes from its own
      // receiver field.
      if (const char* e = check_packet(out, out->receiver, where)) return e;
    }
    return nullptr;
  }

  const char* check_heap(thread_heap* h, const void*& where) {
    if (h == current_heap)
      if (const char* e = check_bins(h, where)) return e;
    if (const char* e = check_packets(h, where)) return e;
    for (unsigned c = 0; c < class_count; ++c) {
      small_page* prev = nullptr;
      for (small_page* pg = front(h, c); pg != nullptr; prev = pg, pg = pg->next) {
        // For the front page prev is null, so a front that still points back to an earlier page is
        // caught too.
        if (pg->prev != prev) return "broken class list links";
        if (pg->in_full != 0) return "a page of a class list marked full";
        if (const char* e = check_page(h, pg, c, where)) return e;
      }
    }
    small_page* prev = nullptr;
    for (small_page* pg = h->full; pg != nullptr; prev = pg, pg = pg->next) {
      where = pg;
      if (pg->prev != prev) return "broken full list links";
      if (pg->in_full == 0) return "a page of the full list not marked full";
      // The full list mixes classes, so the class comes from the page itself. check_page's class
      // comparison then proves nothing, which is why the range is tested here.
      const unsigned c = pg->cls().load(std::memory_order_relaxed);
      if (c >= class_count) return "a full page of no class";
      if (const char* e = check_page(h, pg, c, where)) return e;
    }
    unsigned cached = 0;
    for (small_page* pg = h->cache; pg != nullptr; pg = pg->next) {
      where = pg;
      // Cached pages have no class and no blocks to count, so check_page does not fit them.
      // Setting the mark here also stops a circular list.
      if (pg->mark != 0) return "a cached page listed twice";
      if (pg->cls().load(std::memory_order_relaxed) != no_class) return "a cached page with a class";
      pg->mark = 1;
      ++cached;
    }
    if (cached != h->cached) return "cached page count";
    return nullptr;
  }

  // One bit per block index of the page being checked, valid only within one check_page call.
  std::uint64_t seen_[max_page_blocks / 64];
};

}  // namespace

std::string check_small_pages() {
  const void* where = nullptr;
  const char* error;
  {
    ::pthread_mutex_lock(&heaps_lock);
    // Taken after heaps_lock and released before it; code that needs both must keep this order to
    // avoid deadlock.
    lock_page_arena();
    // Being static, it is shared by all callers, so it may be used only while the locks are held.
    static small_checker checker;  // its bitmap is large for a stack
    error = checker.run(where);
    unlock_page_arena();
    ::pthread_mutex_unlock(&heaps_lock);
  }
  // The strings are built after both locks are released, since building one can allocate. `where`
  // is only printed, never followed, so it may be stale by now.
  if (error == nullptr) return {};
  char at[32];
  std::snprintf(at, sizeof at, " at %p", where);
  return std::string(error) + at;
}

}  // namespace process_heap
}  // namespace zorvic
