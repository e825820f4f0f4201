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

class small_checker {
 public:
  const char* run(const void*& where) {
    for (segment_header* s = first_segment(); s != nullptr; s = s->next)
      for (small_page& pg : s->pages) pg.mark = 0;
    if (const char* e = mark_free_pages(where)) return e;
    for (thread_heap* h = all_heaps; h != nullptr; h = h->next_heap) {
      if (h->kind != heap_orphan && h != current_heap) continue;
      if (const char* e = check_heap(h, where)) return e;
    }
    for (segment_header* s = first_segment(); s != nullptr; s = s->next)
      for (small_page& pg : s->pages)
        if (const char* e = check_listed(&pg, where)) return e;
    return nullptr;
  }

 private:
  bool known_heap(const thread_heap* h) {
    for (thread_heap* k = all_heaps; k != nullptr; k = k->next_heap)
      if (k == h) return true;
    return false;
  }
  const char* check_listed(small_page* pg, const void*& where) {
    where = pg;
    const unsigned c = pg->cls.load(std::memory_order_relaxed);
    thread_heap* owner = pg->owner.load(std::memory_order_relaxed);
    if (c == no_class) {
      if (owner != nullptr) return "a page without a class has an owner";
      return nullptr;  // free, or in a running thread's cache
    }
    if (c >= class_count) return "a page of no class";
    if (!known_heap(owner)) return "a page's owner is no heap";
    if ((owner->kind == heap_orphan || owner == current_heap) && pg->mark == 0)
      return "a page in no list of its heap";
    if (pg->carved.load(std::memory_order_relaxed) > page_capacity(c)) return "more blocks carved than fit";
    return nullptr;
  }

  // Every block of a list: a block of the page with its tag, met once.
  const char* check_blocks(small_page* pg, free_block* b, std::uint32_t& count, const void*& where) {
    for (; b != nullptr; b = b->next) {
      where = b;
      const std::uint32_t k = block_index(pg, b);
      if (k == no_block) return "a free list holds no block of its page";
      if (!holds_free_tag(b)) return "a free block without its tag";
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
    if (pg->owner.load(std::memory_order_relaxed) != h) return "a page in the lists of a heap not its owner";
    if (pg->cls.load(std::memory_order_relaxed) != c) return "a page in the list of another class";
    std::memset(seen_, 0, sizeof seen_);
    std::uint32_t local = 0, remote = 0;
    if (const char* e = check_blocks(pg, pg->free, local, where)) return e;
    free_block* stack = stack_blocks(pg->thread_free.load(std::memory_order_acquire));
    if (const char* e = check_blocks(pg, stack, remote, where)) return e;
    where = stack;
    if (stack_count(pg->thread_free.load(std::memory_order_relaxed)) != remote)
      return "a thread_free stack's count";
    where = pg;
    if (local + pg->used != pg->carved.load(std::memory_order_relaxed))
      return "free blocks and used ones differ from the carved";
    if (remote > pg->used) return "more blocks released by others than in use";
    return nullptr;
  }

  const char* check_heap(thread_heap* h, const void*& where) {
    for (unsigned c = 0; c < class_count; ++c) {
      small_page* prev = nullptr;
      for (small_page* pg = front(h, c); pg != nullptr; prev = pg, pg = pg->next) {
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
      const unsigned c = pg->cls.load(std::memory_order_relaxed);
      if (c >= class_count) return "a full page of no class";
      if (const char* e = check_page(h, pg, c, where)) return e;
    }
    unsigned cached = 0;
    for (small_page* pg = h->cache; pg != nullptr; pg = pg->next) {
      where = pg;
      if (pg->mark != 0) return "a cached page listed twice";
      if (pg->cls.load(std::memory_order_relaxed) != no_class) return "a cached page with a class";
      pg->mark = 1;
      ++cached;
    }
    if (cached != h->cached) return "cached page count";
    return nullptr;
  }

  std::uint64_t seen_[max_page_blocks / 64];
};

}  // namespace

std::string check_small_pages() {
  const void* where = nullptr;
  const char* error;
  {
    ::pthread_mutex_lock(&heaps_lock);
    lock_page_arena();
    static small_checker checker;  // its bitmap is large for a stack
    error = checker.run(where);
    unlock_page_arena();
    ::pthread_mutex_unlock(&heaps_lock);
  }
  if (error == nullptr) return {};
  char at[32];
  std::snprintf(at, sizeof at, " at %p", where);
  return std::string(error) + at;
}

}  // namespace process_heap
}  // namespace zorvic
