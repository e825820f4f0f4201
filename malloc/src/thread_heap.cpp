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
remote_packet closed_inbox;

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
    class_unlink(h, pg, pg->cls().load(std::memory_order_relaxed));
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

// Cuts up to `want` blocks from the page's uncut rest into the slots from `to` on, each with its
// bin's tag, the lowest address last (it comes out first); a few KiB at a time, so that a fresh
// page costs its faults as it fills. Their count: 0 when no rest is left.
unsigned carve(small_page* pg, unsigned c, void** to, unsigned want) {
  const std::uint32_t done = pg->carved().load(std::memory_order_relaxed);
  const std::uint32_t capacity = page_capacity(c);
  const std::uint32_t size = classes.size[c];
  std::uint32_t n = 4096 / size;
  if (n < 4) n = 4;
  if (n > capacity - done) n = capacity - done;
  if (n > want) n = want;
  char* b = page_start(pg) + std::size_t(done + n) * size;
  for (std::uint32_t k = 0; k < n; ++k) {
    b -= size;
    tag_word(b) = bin_tag(b);
    to[k] = b;
  }
  pg->carved().store(done + n, std::memory_order_relaxed);
  pg->used += n;
  return n;
}

// Takes up to `want` blocks off the page's own list into the slots from `to` on, each from the
// list's tag to the bin's; their count.
unsigned take_listed(small_page* pg, void** to, unsigned want) {
  free_block* b = pg->free;
  unsigned n = 0;
  while (b != nullptr && n < want) {
    if (!holds_list_tag(b)) free_list_broken(b);
    free_block* next = b->next;
    __builtin_prefetch(next);
    tag_word(b) = bin_tag(b);
    to[n++] = b;
    b = next;
  }
  pg->free = b;
  pg->used += n;
  return n;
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
  class_unlink(h, pg, pg->cls().load(std::memory_order_relaxed));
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
  class_insert_second(h, pg, pg->cls().load(std::memory_order_relaxed));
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
      class_unlink(h, pg, pg->cls().load(std::memory_order_relaxed));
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
  pg->carved().store(0, std::memory_order_relaxed);
  pg->thread_free.store(tf_normal, std::memory_order_relaxed);
  pg->owner().store(h, std::memory_order_relaxed);
  pg->cls().store(static_cast<std::uint8_t>(c), std::memory_order_relaxed);
  pg->reciprocal().store(reciprocal_of(classes.size[c]), std::memory_order_relaxed);
  class_push_front(h, pg, c);
  return pg;
}

// pre: pg is empty, in the normal state, in no list.
void retire(thread_heap* h, small_page* pg) {
  pg->cls().store(no_class, std::memory_order_relaxed);
  pg->reciprocal().store(0, std::memory_order_relaxed);
  pg->carved().store(0, std::memory_order_relaxed);
  pg->owner().store(nullptr, std::memory_order_relaxed);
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

// pre: the owner put a block back on pg, which then became empty or was in the full list.
void owner_page_changed(thread_heap* h, small_page* pg) {
  const unsigned c = pg->cls().load(std::memory_order_relaxed);
  if (pg->in_full != 0) unfull(h, pg);
  // An empty page stays while it is its class's only one (the next allocation of the class would
  // take a page again at once); one whose notice is on its way stays until the notice came.
  if (pg->used != 0 || !normal(pg) || (h->pages[c] == pg && pg->next == nullptr)) return;
  class_unlink(h, pg, c);
  retire(h, pg);
}

// The owner puts a block of its own (b, of page pg, with its list tag) back on its page's list.
void put_back(thread_heap* h, small_page* pg, free_block* b) {
  b->next = pg->free;
  pg->free = b;
  if (--pg->used == 0 || pg->in_full != 0) owner_page_changed(h, pg);
}

// --- packets of blocks released by other threads ---

template <class T>
void push_on(std::atomic<T*>& stack, T* item) {
  T* head = stack.load(std::memory_order_relaxed);
  do {
    item->next = head;
  } while (!stack.compare_exchange_weak(head, item, std::memory_order_release, std::memory_order_relaxed));
}

// The owner takes apart the packets it received (first, linked through next): each block goes
// to its class's bin while the bin has room, else to its page. A block that holds a tag was
// released twice (it is in a bin or on a list already); the lines are asked for first, all of
// them, so that their misses overlap. Each packet goes back to its sender.
void receive_packets(thread_heap* h, remote_packet* first) {
  while (first != nullptr) {
    remote_packet* pk = first;
    first = pk->next;
    const auto n = static_cast<unsigned>(pk->count);
    for (unsigned i = 0; i < n; ++i) __builtin_prefetch(pk->blocks[i], 1);
    for (unsigned i = 0; i < n; ++i) {
      auto* b = static_cast<free_block*>(pk->blocks[i]);
      if (holds_a_tag(b)) fatal("free", "double free", b);
      small_page* pg = page_of(b);
      class_bin& bin = h->bins[pg->cls().load(std::memory_order_relaxed)];
      if (bin.top != bin.limit) {
        tag_word(b) = bin_tag(b);
        *bin.top++ = b;
      } else {
        tag_word(b) = list_tag(b);
        put_back(h, pg, b);
      }
    }
    pk->count = 0;
    push_on(pk->sender->returned, pk);
  }
}

// Every bin empty, at its starting bound.
void reset_bins(thread_heap* h) {
  h->bin_bytes = 0;
  for (unsigned c = 0; c < class_count; ++c) {
    class_bin& bin = h->bins[c];
    const unsigned bound = bin_start < bin_capacity(c) ? bin_start : bin_capacity(c);
    bin.top = bin.base;
    bin.limit = bin.base + bound;
    bin.refilled = 0;
  }
}

thread_heap* new_heap() {
  constexpr std::size_t slot_bytes =
      (bin_slots * sizeof(void*) + heap_packets * sizeof(remote_packet) + 4095) & ~std::size_t(4095);
  // The slots are zeros from the system: the null below each bin holds from the start. The
  // heap's packets follow them.
  auto* slots = static_cast<void**>(os::current.map_aligned(slot_bytes, 4096));
  if (slots == nullptr) return nullptr;
  auto* packets = reinterpret_cast<remote_packet*>(slots + bin_slots);
  if (heap_memory_left < sizeof(thread_heap)) {
    heap_memory = static_cast<char*>(os::current.map_aligned(heap_memory_step, 4096));
    if (heap_memory == nullptr) {
      os::current.release(slots, slot_bytes);
      return nullptr;
    }
    heap_memory_left = heap_memory_step;
  }
  auto* h = new (heap_memory) thread_heap;
  heap_memory += (sizeof(thread_heap) + 63) & ~std::size_t(63);
  heap_memory_left -= (sizeof(thread_heap) + 63) & ~std::size_t(63);
  for (small_page*& p : h->pages) p = &empty_page;
  for (unsigned c = 0; c < class_count; ++c) {
    h->bins[c].base = slots + 1;
    slots += bin_capacity(c) + 1;
  }
  reset_bins(h);
  for (unsigned k = 0; k < heap_packets; ++k) {
    auto* pk = new (&packets[k]) remote_packet;
    pk->sender = h;
    pk->next = h->spare;
    h->spare = pk;
  }
  h->next_heap = all_heaps;
  all_heaps = h;
  return h;
}

// A thread's end: its pages that hold no block go to the arena, the others to the full list (in
// the full state), and the heap becomes an orphan for the next thread to start.
void orphan(thread_heap* h) {
  // Senders push onto the pages from now on; what came before goes to the bins, and with them to
  // the pages.
  receive_packets(h, h->inbox.exchange(&closed_inbox, std::memory_order_acquire));
  flush_bins(h);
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
  reset_bins(h);
  h->inbox.store(nullptr, std::memory_order_relaxed);  // an orphan's: open again
  current_heap = h;
  drain_notified(h);
  for (small_page* pg = h->full; pg != nullptr;) {
    small_page* next = pg->next;
    const unsigned c = pg->cls().load(std::memory_order_relaxed);
    if ((pg->free != nullptr || pg->carved().load(std::memory_order_relaxed) < page_capacity(c) ||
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

// The bin is empty: the packets that came are taken apart; its bound doubles (up to its
// capacity, while the heap's bounds stay within bin_budget), and up to half of it (at most
// bin_fill) is filled from the class's pages: the front page's own list, its untouched rest, then
// what others pushed onto it; a page with none of them goes to the full list, and the next serves
// (a kept empty page, then one from the arena, when there is none).
void* small_allocate_slow(thread_heap* h, unsigned c, std::size_t bytes) noexcept {
  if (h->kind != heap_live) {
    if (h->kind == heap_unbound) h = bind_heap();
    if (h == nullptr || h->kind != heap_live) return core_allocate(bytes);
  }
  if (h->notified.load(std::memory_order_relaxed) != nullptr) drain_notified(h);
  class_bin& bin = h->bins[c];
  if (h->inbox.load(std::memory_order_relaxed) != nullptr) {
    receive_packets(h, h->inbox.exchange(nullptr, std::memory_order_acquire));
    if (bin.top != bin.base) return allocate(bytes);
  }
  bin.refilled = 1;
  const auto bound = static_cast<unsigned>(bin.limit - bin.base);
  const unsigned capacity = bin_capacity(c);
  if (bound < capacity) {
    const unsigned grown = 2 * bound < capacity ? 2 * bound : capacity;
    const std::size_t more = std::size_t(grown - bound) * classes.size[c];
    if (h->bin_bytes + more <= bin_budget) {
      bin.limit = bin.base + grown;
      h->bin_bytes += more;
    }
  }
  unsigned want = static_cast<unsigned>(bin.limit - bin.base) / 2;
  if (want > bin_fill(c)) want = bin_fill(c);
  void** const to = bin.base;
  unsigned n = 0;
  while (n < want) {
    small_page* pg = front(h, c);
    if (pg == nullptr && (pg = new_page(h, c)) == nullptr) break;
    if (pg->free != nullptr) {
      n += take_listed(pg, to + n, want - n);
    } else if (const unsigned k = carve(pg, c, to + n, want - n)) {
      n += k;
    } else if (!collect(pg)) {
      set_aside(h, pg);
    }
  }
  if (n == 0) {
    errno = ENOMEM;
    return nullptr;
  }
  bin.top = to + n - 1;
  void* b = to[n - 1];
  tag_word(b) = 0;
  return b;
}

void free_list_broken(const void* block) { fatal("malloc", "double free", block); }
void released_twice(const void* block) { fatal("free", "double free", block); }

namespace {

// Pushes the chain first..last (n blocks of pg with their list tags, linked but for last) on pg's
// thread_free stack, and tells the owner when the page was full.
void push_remote(small_page* pg, free_block* first, free_block* last, std::uint32_t n) {
  stack_word tf = pg->thread_free.load(std::memory_order_relaxed);
  stack_word next;
  do {
    last->next = stack_blocks(tf);
    const std::uintptr_t s = stack_state(tf);
    next = make_stack(first, stack_count(tf) + n, s == tf_full ? tf_notifying : s);
  } while (
      !pg->thread_free.compare_exchange_weak(tf, next, std::memory_order_acq_rel, std::memory_order_relaxed));
  if (stack_state(tf) != tf_full) return;
  // This push found the page full: its owner hears of it, once. (The exchange acquired what the
  // owner did before it set the page full: its last use of the link below.)
  thread_heap* h = pg->owner().load(std::memory_order_relaxed);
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

// Blocks of other heaps, gathered by page while a bin goes out: one chain per page, a few pages
// open at a time.
class page_chains {
 public:
  void add(small_page* pg, free_block* b) {
    for (unsigned k = 0; k < count_; ++k)
      if (open_[k].pg == pg) {
        open_[k].last->next = b;
        open_[k].last = b;
        ++open_[k].n;
        return;
      }
    if (count_ == ways) push_all();
    open_[count_++] = {pg, b, b, 1};
  }
  void push_all() {
    for (unsigned k = 0; k < count_; ++k) push_remote(open_[k].pg, open_[k].first, open_[k].last, open_[k].n);
    count_ = 0;
  }

 private:
  static constexpr unsigned ways = 8;
  struct chain {
    small_page* pg;
    free_block* first;
    free_block* last;
    std::uint32_t n;
  };
  chain open_[ways];
  unsigned count_ = 0;
};

// Blocks of other heaps leaving a bin: into the heap's open packets to their owners (an owner
// that has none gets one, the oldest open packet going when all are taken); when the thread has
// no packet at hand, or the owner has no thread, onto the blocks' pages.
class packet_sender {
 public:
  packet_sender(thread_heap* h, page_chains& chains) : h_(h), chains_(chains) {}
  ~packet_sender() { settle(); }
  packet_sender(const packet_sender&) = delete;
  packet_sender& operator=(const packet_sender&) = delete;

  void add(thread_heap* owner, free_block* b) {
    remote_packet** const open = h_->outgoing;
    unsigned k = 0;
    while (k < h_->outgoing_count && open[k]->receiver != owner) ++k;
    if (k == h_->outgoing_count) {
      if (k == open_packets) send(0);
      remote_packet* pk = take_spare();
      if (pk == nullptr) return onto_page(b);
      pk->receiver = owner;
      k = h_->outgoing_count++;
      open[k] = pk;
    }
    remote_packet* pk = open[k];
    pk->blocks[pk->count++] = b;
    if (pk->count == packet_blocks) send(k);
  }
  void send_all() {
    while (h_->outgoing_count != 0) send(0);
  }

 private:
  remote_packet* take_spare() {
    if (h_->spare == nullptr) h_->spare = h_->returned.exchange(nullptr, std::memory_order_acquire);
    remote_packet* pk = h_->spare;
    if (pk != nullptr) h_->spare = pk->next;
    return pk;
  }
  // The open packet k goes (the others move down).
  void send(unsigned k) {
    remote_packet* pk = h_->outgoing[k];
    for (unsigned i = k + 1; i < h_->outgoing_count; ++i) h_->outgoing[i - 1] = h_->outgoing[i];
    --h_->outgoing_count;
    std::atomic<remote_packet*>& inbox = pk->receiver->inbox;
    remote_packet* head = inbox.load(std::memory_order_relaxed);
    do {
      if (head == &closed_inbox) {
        for (std::uintptr_t i = 0; i < pk->count; ++i) onto_page(static_cast<free_block*>(pk->blocks[i]));
        pk->count = 0;
        pk->next = h_->spare;
        h_->spare = pk;
        return;
      }
      pk->next = head;
    } while (!inbox.compare_exchange_weak(head, pk, std::memory_order_release, std::memory_order_relaxed));
  }
  // The way without a packet: the block is written (its tag, its link) and pushed on its page,
  // a few at a time: their lines are asked for first, all of them, so that their misses overlap.
  void onto_page(free_block* b) {
    homeless_[homeless_count_++] = b;
    if (homeless_count_ == homeless_max) settle();
  }
  void settle() {
    for (unsigned i = 0; i < homeless_count_; ++i) __builtin_prefetch(homeless_[i], 1);
    for (unsigned i = 0; i < homeless_count_; ++i) {
      free_block* b = homeless_[i];
      if (holds_a_tag(b)) fatal("free", "double free", b);
      tag_word(b) = list_tag(b);
      chains_.add(page_of(b), b);
    }
    homeless_count_ = 0;
  }

  static constexpr unsigned homeless_max = 32;
  thread_heap* h_;
  page_chains& chains_;
  free_block* homeless_[homeless_max];
  unsigned homeless_count_ = 0;
};

// Of the oldest n blocks of the bin, at least `room` go (the others move down): the heap's own
// onto their pages' lists, other heaps' in packets to their owners. Other heaps' blocks go only
// as far as the heap's own fall short of room, the oldest first: the others stay in the bin and
// serve this thread's allocations (a block sent to an owner that does not allocate meanwhile, a
// thread that made blocks for others and waits, serves nobody until it does), while the
// thread's own blocks serve it from their pages all the same. A block of its own without its
// bin's tag was released twice (it is in the bins twice, and the other went to its page or was
// handed out already): the lines are asked for first, all of them, so that their misses overlap.
void flush_bin(thread_heap* h, unsigned c, std::size_t n, std::size_t room) {
  class_bin& bin = h->bins[c];
  void** const base = bin.base;
  std::size_t own = 0;
  for (std::size_t i = 0; i < n; ++i)
    if ((reinterpret_cast<std::uintptr_t>(base[i]) & foreign_bit) == 0) {
      __builtin_prefetch(base[i], 1);
      ++own;
    }
  std::size_t others_to_send = own < room ? room - own : 0;
  std::size_t kept = 0;  // others' blocks staying, moved down to the bottom
  page_chains chains;
  {
    packet_sender packets(h, chains);
    for (std::size_t i = 0; i < n; ++i) {
      const auto bits = reinterpret_cast<std::uintptr_t>(base[i]);
      auto* b = reinterpret_cast<free_block*>(bits & ~foreign_bit);
      if ((bits & foreign_bit) != 0) {
        if (others_to_send == 0) {
          base[kept++] = base[i];
          continue;
        }
        --others_to_send;
        packets.add(page_of(b)->owner().load(std::memory_order_relaxed), b);
        continue;
      }
      if (!holds_bin_tag(b)) fatal("free", "double free", b);
      tag_word(b) = list_tag(b);
      put_back(h, page_of(b), b);
    }
  }
  chains.push_all();
  const std::size_t rest = static_cast<std::size_t>(bin.top - base) - n;
  std::memmove(base + kept, base + n, rest * sizeof(void*));
  bin.top = base + kept + rest;
}

}  // namespace

void small_release_slow(thread_heap* h, small_page* pg, void* block) noexcept {
  // A thread that releases before it ever allocated gets its heap now, for its bins (and so the
  // thread's end, which sends them to the pages).
  if (h->kind == heap_unbound) h = bind_heap();
  if (h != nullptr && h->kind == heap_live) {
    const unsigned c = pg->cls().load(std::memory_order_relaxed);
    class_bin& bin = h->bins[c];
    if (bin.top == bin.limit) {
      // Others' blocks stay only in a bin the thread allocates from.
      const std::size_t half = static_cast<std::size_t>(bin.top - bin.base + 1) / 2;
      flush_bin(h, c, half, bin.refilled != 0 ? (half + 1) / 2 : half);
    }
    return release(block);
  }
  // A thread without bins (its end has run): straight to the page.
  auto* b = static_cast<free_block*>(block);
  if (holds_a_tag(b)) fatal("free", "double free", block);
  tag_word(b) = list_tag(b);
  push_remote(pg, b, b, 1);
}

void flush_bins(thread_heap* h) {
  for (unsigned c = 0; c < class_count; ++c) {
    const class_bin& bin = h->bins[c];
    if (bin.top != bin.base) {
      const auto n = static_cast<std::size_t>(bin.top - bin.base);
      flush_bin(h, c, n, n);
    }
  }
  page_chains chains;
  {
    packet_sender packets(h, chains);
    packets.send_all();
  }
  chains.push_all();
}

void flush_heap(thread_heap* h) {
  if (h->kind != heap_live) return;
  receive_packets(h, h->inbox.exchange(nullptr, std::memory_order_acquire));
  flush_bins(h);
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
