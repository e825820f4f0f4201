#include "thread_heap.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstring>

#include "arenas.hpp"
#include "detail/address_space.hpp"
#include "heaps.hpp"
#include "process_heap.hpp"
#include "report.hpp"

namespace zorvic {
namespace process_heap {

small_page empty_page;

namespace {

// Heaps that are no thread's own, constant-initialised (a program's constructors may allocate
// before this library's have run).
struct sentinel_heap : thread_heap {
  constexpr explicit sentinel_heap(heap_kind k) : thread_heap() {
    for (small_page*& p : pages) p = &empty_page;
    kind = k;
  }
};
sentinel_heap unbound_heap(heap_unbound);
sentinel_heap exited_heap(heap_exited);

}  // namespace

__thread thread_heap* current_heap __attribute__((tls_model("initial-exec"))) = &unbound_heap;

pthread_mutex_t heaps_lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
thread_heap* all_heaps = nullptr;

namespace {

thread_heap* orphans = nullptr;
std::atomic<unsigned> orphan_count{0};
char* heap_memory = nullptr;
std::size_t heap_memory_left = 0;
constexpr std::size_t heap_memory_step = 64 * 1024;

pthread_once_t key_once = PTHREAD_ONCE_INIT;
pthread_key_t exit_key;
bool have_exit_key = false;

// --- the lists of a heap ---

void class_push_front(thread_heap* h, small_page* pg, unsigned c) {
  pg->prev = nullptr;
  pg->next = front(h, c);
  if (pg->next != nullptr) pg->next->prev = pg;
  h->pages[c] = pg;
}
// Behind the front page, which keeps serving until it runs dry.
void class_insert_second(thread_heap* h, small_page* pg, unsigned c) {
  small_page* head = front(h, c);
  if (head == nullptr) return class_push_front(h, pg, c);
  pg->prev = head;
  pg->next = head->next;
  if (pg->next != nullptr) pg->next->prev = pg;
  head->next = pg;
}
void class_unlink(thread_heap* h, small_page* pg, unsigned c) {
  if (pg->prev != nullptr) {
    pg->prev->next = pg->next;
  } else {
    h->pages[c] = pg->next != nullptr ? pg->next : &empty_page;
  }
  if (pg->next != nullptr) pg->next->prev = pg->prev;
  pg->next = pg->prev = nullptr;
}
void full_push(thread_heap* h, small_page* pg) {
  pg->prev = nullptr;
  pg->next = h->full;
  if (h->full != nullptr) h->full->prev = pg;
  h->full = pg;
  pg->in_full = 1;
}
void full_unlink(thread_heap* h, small_page* pg) {
  if (pg->prev != nullptr) {
    pg->prev->next = pg->next;
  } else {
    h->full = pg->next;
  }
  if (pg->next != nullptr) pg->next->prev = pg->prev;
  pg->next = pg->prev = nullptr;
  pg->in_full = 0;
}
void unlink_page(thread_heap* h, small_page* pg) {
  if (pg->in_full != 0) {
    full_unlink(h, pg);
  } else {
    class_unlink(h, pg, pg->cls.load(std::memory_order_relaxed));
  }
}

// --- a page's blocks ---

// Moves the blocks other threads released onto the page's own list; false when there were none.
// The stack's word holds its count; only a page whose own list is not empty has to be walked (to
// its end, which the stack is put before).
bool collect(small_page* pg) {
  stack_word tf = pg->thread_free.load(std::memory_order_relaxed);
  if (stack_blocks(tf) == nullptr) return false;
  while (!pg->thread_free.compare_exchange_weak(tf, stack_state(tf), std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
  }
  free_block* first = stack_blocks(tf);
  const std::uint32_t n = stack_count(tf);
  if (pg->free != nullptr) {
    free_block* last = first;
    while (last->next != nullptr) last = last->next;
    last->next = pg->free;
  }
  pg->free = first;
  pg->used -= n;
  return true;
}

// Cuts blocks from the page's uncut rest onto its list (a few KiB at a time, so that a fresh page
// costs its faults as it fills); false when none is left.
bool carve(small_page* pg, unsigned c) {
  const std::uint32_t done = pg->carved.load(std::memory_order_relaxed);
  const std::uint32_t capacity = page_capacity(c);
  if (done == capacity) return false;
  const std::uint32_t size = classes.size[c];
  std::uint32_t n = 4096 / size;
  if (n < 4) n = 4;
  if (n > capacity - done) n = capacity - done;
  char* first = page_start(pg) + std::size_t(done) * size;
  char* b = first;
  for (std::uint32_t k = 1; k < n; ++k, b += size) {
    reinterpret_cast<free_block*>(b)->next = reinterpret_cast<free_block*>(b + size);
    tag_word(b) = free_tag(b);
  }
  reinterpret_cast<free_block*>(b)->next = pg->free;
  tag_word(b) = free_tag(b);
  pg->free = reinterpret_cast<free_block*>(first);
  pg->carved.store(done + n, std::memory_order_relaxed);
  return true;
}

void* pop(small_page* pg) {
  free_block* b = pg->free;
  if (!holds_free_tag(b)) free_list_broken(b);
  pg->free = b->next;
  ++pg->used;
  tag_word(b) = 0;
  return b;
}

// --- full pages ---

// The front page of its class ran dry: into the full list, in the full state, so that the first
// release by another thread brings it back. False, with the page left where it is, when such
// releases arrived meanwhile (to be collected). A page whose earlier notice is still on its way
// goes to the full list as it is: the notice brings it back.
bool set_aside(thread_heap* h, small_page* pg) {
  stack_word tf = pg->thread_free.load(std::memory_order_relaxed);
  for (;;) {
    if (stack_blocks(tf) != nullptr) return false;
    if (stack_state(tf) != tf_normal) break;
    if (pg->thread_free.compare_exchange_weak(tf, tf_full, std::memory_order_release,
                                              std::memory_order_relaxed))
      break;
  }
  class_unlink(h, pg, pg->cls.load(std::memory_order_relaxed));
  full_push(h, pg);
  return true;
}

// A full page with blocks again goes back to its class's list.
void unfull(thread_heap* h, small_page* pg) {
  stack_word tf = pg->thread_free.load(std::memory_order_relaxed);
  while (stack_state(tf) == tf_full &&
         !pg->thread_free.compare_exchange_weak(tf, with_state(tf, tf_normal), std::memory_order_relaxed)) {
  }
  full_unlink(h, pg);
  class_insert_second(h, pg, pg->cls.load(std::memory_order_relaxed));
}

// An orphan's page, by the holder of the orphans' lock: back to the arena when empty, else in the
// full list and the full state (so that the next release by anyone tells the orphan again).
void settle_orphan_page(thread_heap* h, small_page* pg) {
  for (;;) {
    collect(pg);
    if (pg->used == 0) {
      unlink_page(h, pg);
      give_free_page(pg);
      return;
    }
    if (pg->in_full == 0) {
      class_unlink(h, pg, pg->cls.load(std::memory_order_relaxed));
      full_push(h, pg);
    }
    stack_word tf = pg->thread_free.load(std::memory_order_relaxed);
    if (stack_blocks(tf) != nullptr) continue;
    if (stack_state(tf) != tf_normal) return;  // a notice on its way: it comes to the orphan again
    if (pg->thread_free.compare_exchange_strong(tf, tf_full, std::memory_order_release,
                                                std::memory_order_relaxed))
      return;
  }
}

// Takes the notified pages: each back in the normal state, and in its class's list (an orphan's:
// settled) unless the owner brought it back already.
void drain_notified(thread_heap* h) {
  small_page* pg = h->notified.exchange(nullptr, std::memory_order_acquire);
  while (pg != nullptr) {
    small_page* next = pg->next_notified;
    stack_word tf = pg->thread_free.load(std::memory_order_relaxed);
    while (!pg->thread_free.compare_exchange_weak(tf, with_state(tf, tf_normal), std::memory_order_relaxed)) {
    }
    if (h->kind == heap_orphan) {
      settle_orphan_page(h, pg);
    } else if (pg->in_full != 0) {
      unfull(h, pg);
    }
    pg = next;
  }
}

// --- pages in and out of a heap ---

small_page* new_page(thread_heap* h, unsigned c) {
  small_page* pg = h->cache;
  if (pg != nullptr) {
    h->cache = pg->next;
    --h->cached;
  } else {
    if (orphan_count.load(std::memory_order_relaxed) != 0) sweep_orphans();
    pg = take_free_page();
    if (pg == nullptr) return nullptr;
  }
  pg->free = nullptr;
  pg->used = 0;
  pg->in_full = 0;
  pg->carved.store(0, std::memory_order_relaxed);
  pg->thread_free.store(tf_normal, std::memory_order_relaxed);
  pg->owner.store(h, std::memory_order_relaxed);
  pg->cls.store(static_cast<std::uint8_t>(c), std::memory_order_relaxed);
  pg->block_size.store(classes.size[c], std::memory_order_relaxed);
  pg->reciprocal.store(reciprocal_of(classes.size[c]), std::memory_order_relaxed);
  class_push_front(h, pg, c);
  return pg;
}

// pre: pg is empty, in the normal state, in no list.
void retire(thread_heap* h, small_page* pg) {
  pg->cls.store(no_class, std::memory_order_relaxed);
  pg->block_size.store(0, std::memory_order_relaxed);
  pg->reciprocal.store(0, std::memory_order_relaxed);
  pg->carved.store(0, std::memory_order_relaxed);
  pg->owner.store(nullptr, std::memory_order_relaxed);
  if (h->cached < heap_cache_pages) {
    pg->next = h->cache;
    h->cache = pg;
    ++h->cached;
    return;
  }
  give_free_page(pg);
}

bool normal(const small_page* pg) {
  return stack_state(pg->thread_free.load(std::memory_order_relaxed)) == tf_normal;
}

thread_heap* new_heap() {
  if (heap_memory_left < sizeof(thread_heap)) {
    heap_memory = static_cast<char*>(os::current.map_aligned(heap_memory_step, 4096));
    if (heap_memory == nullptr) return nullptr;
    heap_memory_left = heap_memory_step;
  }
  auto* h = new (heap_memory) thread_heap;
  heap_memory += (sizeof(thread_heap) + 63) & ~std::size_t(63);
  heap_memory_left -= (sizeof(thread_heap) + 63) & ~std::size_t(63);
  for (small_page*& p : h->pages) p = &empty_page;
  h->next_heap = all_heaps;
  all_heaps = h;
  return h;
}

// A thread's end: its pages that hold no block go to the arena, the others to the full list (in
// the full state), and the heap becomes an orphan for the next thread to start.
void orphan(thread_heap* h) {
  flush_remote(h);
  drain_notified(h);
  for (unsigned c = 0; c < class_count; ++c)
    while (small_page* pg = front(h, c)) {
      collect(pg);
      if (pg->used == 0 && normal(pg)) {
        class_unlink(h, pg, c);
        give_free_page(pg);
      } else if (!set_aside(h, pg)) {
        continue;  // releases arrived: collected again above
      }
    }
  while (small_page* pg = h->cache) {
    h->cache = pg->next;
    give_free_page(pg);
  }
  h->cached = 0;
  ::pthread_mutex_lock(&heaps_lock);
  h->kind = heap_orphan;
  h->next_orphan = orphans;
  orphans = h;
  orphan_count.fetch_add(1, std::memory_order_relaxed);
  ::pthread_mutex_unlock(&heaps_lock);
}

void on_thread_exit(void* heap) {
  current_heap = &exited_heap;  // later allocations go to the arena, releases to the pages' owners
  orphan(static_cast<thread_heap*>(heap));
  unbind_thread_arena();
}

void make_exit_key() { have_exit_key = ::pthread_key_create(&exit_key, &on_thread_exit) == 0; }

// The first allocation of a thread: an orphan's heap if there is one (its pages with free blocks
// back in their lists), else a new one.
thread_heap* bind_heap() {
  ::pthread_once(&key_once, &make_exit_key);
  // Without the key the heap could not be left at the thread's end: the thread uses the arenas.
  if (!have_exit_key) {
    current_heap = &exited_heap;
    return nullptr;
  }
  ::pthread_mutex_lock(&heaps_lock);
  thread_heap* h = orphans;
  if (h != nullptr) {
    orphans = h->next_orphan;
    orphan_count.fetch_sub(1, std::memory_order_relaxed);
  } else {
    h = new_heap();
  }
  if (h != nullptr) h->kind = heap_live;
  ::pthread_mutex_unlock(&heaps_lock);
  if (h == nullptr) return nullptr;
  current_heap = h;
  drain_notified(h);
  for (small_page* pg = h->full; pg != nullptr;) {
    small_page* next = pg->next;
    const unsigned c = pg->cls.load(std::memory_order_relaxed);
    if ((pg->free != nullptr || pg->carved.load(std::memory_order_relaxed) < page_capacity(c) ||
         stack_blocks(pg->thread_free.load(std::memory_order_relaxed)) != nullptr) &&
        stack_state(pg->thread_free.load(std::memory_order_relaxed)) == tf_full)
      unfull(h, pg);
    pg = next;
  }
  // May allocate (a second level of keys): the heap is in place by then.
  ::pthread_setspecific(exit_key, h);
  return h;
}

}  // namespace

void bind_thread_arena() {
  if (current_heap->kind == heap_unbound) bind_heap();
  if (bound_arena == 0) bound_arena = static_cast<unsigned char>(bind_arena());
}

void* small_allocate_slow(thread_heap* h, unsigned c, std::size_t bytes) {
  if (h->kind != heap_live) {
    if (h->kind == heap_unbound) h = bind_heap();
    if (h == nullptr || h->kind != heap_live) return core_allocate(bytes);
  }
  if (h->notified.load(std::memory_order_relaxed) != nullptr) drain_notified(h);
  while (small_page* pg = front(h, c)) {
    if (pg->free != nullptr || carve(pg, c) || collect(pg)) return pop(pg);
    set_aside(h, pg);
  }
  small_page* pg = new_page(h, c);
  if (pg == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  carve(pg, c);
  return pop(pg);
}

void free_list_broken(const void* block) { fatal("malloc", "double free", block); }

void small_release_owner_slow(thread_heap* h, small_page* pg) {
  const unsigned c = pg->cls.load(std::memory_order_relaxed);
  if (pg->in_full != 0) unfull(h, pg);
  // An empty page stays while it is its class's only one (the next allocation of the class would
  // take a page again at once); one whose notice is on its way stays until the notice came.
  if (pg->used != 0 || !normal(pg) || (h->pages[c] == pg && pg->next == nullptr)) return;
  class_unlink(h, pg, c);
  retire(h, pg);
}

namespace {

// Pushes the chain first..last (n blocks of pg, linked but for last, tagged but for first) on pg's
// thread_free stack, and tells the owner when the page was full.
void push_remote(small_page* pg, free_block* first, free_block* last, std::uint32_t n) {
  stack_word tf = pg->thread_free.load(std::memory_order_relaxed);
  stack_word next;
  tag_word(first) = free_tag(first);
  do {
    last->next = stack_blocks(tf);
    const std::uintptr_t s = stack_state(tf);
    next = make_stack(first, stack_count(tf) + n, s == tf_full ? tf_notifying : s);
  } while (
      !pg->thread_free.compare_exchange_weak(tf, next, std::memory_order_acq_rel, std::memory_order_relaxed));
  if (stack_state(tf) != tf_full) return;
  // This push found the page full: its owner hears of it, once. (The exchange acquired what the
  // owner did before it set the page full: its last use of the link below.)
  thread_heap* h = pg->owner.load(std::memory_order_relaxed);
  small_page* head = h->notified.load(std::memory_order_relaxed);
  do {
    pg->next_notified = head;
  } while (
      !h->notified.compare_exchange_weak(head, pg, std::memory_order_release, std::memory_order_relaxed));
  // Unless the owner took the page off its list already (and set its state itself).
  tf = pg->thread_free.load(std::memory_order_relaxed);
  while (stack_state(tf) == tf_notifying &&
         !pg->thread_free.compare_exchange_weak(tf, with_state(tf, tf_notified), std::memory_order_relaxed)) {
  }
}

}  // namespace

void small_release_remote(thread_heap* h, small_page* pg, void* block) {
  // A thread that releases before it ever allocated gets its heap now, for the batch (and so the
  // thread's end, which sends the batch).
  if (h->kind == heap_unbound) h = bind_heap();
  if (h != nullptr && h->kind == heap_live) {
    h->remote[h->remote_count] = block;
    if (++h->remote_count == remote_batch) flush_remote(h);
    return;
  }
  auto* b = static_cast<free_block*>(block);
  if (holds_free_tag(b)) fatal("free", "double free", block);
  push_remote(pg, b, b, 1);
}

// The tags are read first, all of them: the reads do not depend on each other, so that their
// misses overlap (the blocks were written last by their owners' processors); then each page's
// share goes as one chain.
void flush_remote(thread_heap* h) {
  void** const blocks = h->remote;
  const unsigned n = h->remote_count;
  h->remote_count = 0;
  for (unsigned i = 0; i < n; ++i)
    if (holds_free_tag(blocks[i])) fatal("free", "double free", blocks[i]);
  for (unsigned i = 0; i < n; ++i) {
    if (blocks[i] == nullptr) continue;
    auto* first = static_cast<free_block*>(blocks[i]);
    small_page* pg = page_of(first);
    free_block* last = first;
    std::uint32_t count = 1;
    for (unsigned j = i + 1; j < n; ++j) {
      if (blocks[j] == nullptr) continue;
      if (blocks[j] == first) fatal("free", "double free", first);
      if (page_of(blocks[j]) != pg) continue;
      auto* b = static_cast<free_block*>(blocks[j]);
      tag_word(b) = free_tag(b);
      last->next = b;
      last = b;
      ++count;
      blocks[j] = nullptr;
    }
    push_remote(pg, first, last, count);
  }
}

void flush_heap(thread_heap* h) {
  if (h->kind != heap_live) return;
  flush_remote(h);
  drain_notified(h);
  for (unsigned c = 0; c < class_count; ++c)
    for (small_page* pg = front(h, c); pg != nullptr;) {
      small_page* next = pg->next;
      collect(pg);
      if (pg->used == 0 && normal(pg)) {
        class_unlink(h, pg, c);
        give_free_page(pg);
      }
      pg = next;
    }
  for (small_page* pg = h->full; pg != nullptr;) {
    small_page* next = pg->next;
    collect(pg);
    if (pg->used == 0) {
      stack_word tf = tf_full;
      if (pg->thread_free.compare_exchange_strong(tf, tf_normal, std::memory_order_relaxed)) {
        full_unlink(h, pg);
        give_free_page(pg);
      }
    }
    pg = next;
  }
  while (small_page* pg = h->cache) {
    h->cache = pg->next;
    give_free_page(pg);
  }
  h->cached = 0;
}

void sweep_orphans() {
  ::pthread_mutex_lock(&heaps_lock);
  for (thread_heap* h = orphans; h != nullptr; h = h->next_orphan) drain_notified(h);
  ::pthread_mutex_unlock(&heaps_lock);
}

// --- fork ---

void small_fork_prepare() {
  ::pthread_mutex_lock(&heaps_lock);
  lock_page_arena();
}
void small_fork_parent() {
  unlock_page_arena();
  ::pthread_mutex_unlock(&heaps_lock);
}
void small_fork_child() {
  unlock_page_arena();
  ::pthread_mutex_unlock(&heaps_lock);
  thread_heap* self = current_heap;
  for (thread_heap* h = all_heaps; h != nullptr; h = h->next_heap)
    if (h->kind == heap_live && h != self) h->kind = heap_lost;
  if (self->kind != heap_live) return;
  // Releases of the parent's other threads that were telling this heap of a full page ended with
  // the fork: the pages they had put on the notified list are taken, the others brought back.
  drain_notified(self);
  for (small_page* pg = self->full; pg != nullptr;) {
    small_page* next = pg->next;
    stack_word tf = pg->thread_free.load(std::memory_order_relaxed);
    if (stack_state(tf) == tf_notifying) {
      pg->thread_free.store(with_state(tf, tf_normal), std::memory_order_relaxed);
      unfull(self, pg);
    }
    pg = next;
  }
  for (unsigned c = 0; c < class_count; ++c)
    for (small_page* pg = front(self, c); pg != nullptr; pg = pg->next) {
      const stack_word tf = pg->thread_free.load(std::memory_order_relaxed);
      if (stack_state(tf) != tf_normal)
        pg->thread_free.store(with_state(tf, tf_normal), std::memory_order_relaxed);
    }
}

}  // namespace process_heap
}  // namespace zorvic
