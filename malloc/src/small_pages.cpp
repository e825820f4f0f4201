#include "small_pages.hpp"

#include <pthread.h>

#include <new>

#include "detail/address_space.hpp"
#include "detail/os.hpp"
#include "page_map.hpp"

namespace zorvic {
namespace process_heap {

std::uint64_t tag_key = 0;
span_bounds segment_span;

namespace {

// Free pages whose memory stays resident, at most this many: a thread that gives a page back and
// takes one again soon finds it without a fault. Beyond it their memory goes back to the system.
constexpr std::size_t resident_limit = 16;  // 1 MiB

struct page_arena {
  pthread_mutex_t lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
  small_page* resident = nullptr;   // LIFO: the page given back last is warm
  small_page* discarded = nullptr;  // its memory reads as zeros
  std::size_t resident_count = 0;
  std::size_t discarded_count = 0;
  std::atomic<segment_header*> segments{nullptr};
};
page_arena arena;

void push(small_page*& list, small_page* pg) {
  pg->next = list;
  pg->prev = nullptr;
  list = pg;
}
small_page* pop(small_page*& list) {
  small_page* pg = list;
  if (pg != nullptr) list = pg->next;
  return pg;
}

// splitmix64: spreads the few bits of entropy at hand (the time, where the system placed things)
// over the whole key.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Under the lock: the next segment of the span, or null when it is full (or was refused).
std::uintptr_t span_next = 0;
void* carve_segment() {
  if (segment_span_bytes == 0 || span_next == ~std::uintptr_t(0)) return nullptr;
  if (span_next == 0) {
    // Aligned to a segment: a reservation one segment larger, its ends kept (never used).
    char* r = static_cast<char*>(os::current.reserve(segment_span_bytes + segment_bytes));
    if (r == nullptr) {
      span_next = ~std::uintptr_t(0);
      return nullptr;
    }
    const auto aligned = (reinterpret_cast<std::uintptr_t>(r) + segment_bytes - 1) & ~(segment_bytes - 1);
    span_next = aligned;
    segment_span.base.store(aligned, std::memory_order_relaxed);
  }
  const std::uintptr_t base = segment_span.base.load(std::memory_order_relaxed);
  if (span_next - base >= segment_span_bytes) return nullptr;
  void* memory = reinterpret_cast<void*>(span_next);
  if (!os::current.commit(memory, segment_bytes)) return nullptr;
  span_next += segment_bytes;
  return memory;
}

// Under the lock: a new segment, its pages all free.
bool add_segment() {
  void* memory = carve_segment();
  const bool carved = memory != nullptr;
  if (!carved) memory = os::current.map_aligned(segment_bytes, segment_bytes);
  if (memory == nullptr) return false;
  if (!page_map::assign(memory, segment_bytes, page_map::small_segment)) {
    // A segment of the span stays committed, for the next try.
    if (carved) {
      span_next -= segment_bytes;
    } else {
      os::current.release(memory, segment_bytes);
    }
    return false;
  }
  if (tag_key == 0) {
    const auto here = reinterpret_cast<std::uintptr_t>(&memory);
    tag_key =
        mix(mix(container::detail::os::tick_count()) ^ here ^ reinterpret_cast<std::uintptr_t>(memory)) | 1;
  }
  auto* s = new (memory) segment_header;
  new (hot_entries(reinterpret_cast<std::uintptr_t>(memory))) page_hot[pages_per_segment];
  for (unsigned i = pages_per_segment; i-- > 1;) push(arena.discarded, &s->pages[i]);
  arena.discarded_count += pages_per_segment - 1;
  s->next = arena.segments.load(std::memory_order_relaxed);
  arena.segments.store(s, std::memory_order_release);
  if (carved)
    segment_span.bytes.store(span_next - segment_span.base.load(std::memory_order_relaxed),
                             std::memory_order_release);
  return true;
}

void reset(small_page* pg) {
  pg->free = nullptr;
  pg->used = 0;
  pg->in_full = 0;
  pg->next = pg->prev = pg->next_notified = nullptr;
  pg->cls().store(no_class, std::memory_order_relaxed);
  pg->carved().store(0, std::memory_order_relaxed);
  pg->reciprocal().store(0, std::memory_order_relaxed);
  pg->owner().store(nullptr, std::memory_order_relaxed);
  pg->thread_free.store(tf_normal, std::memory_order_relaxed);
}

void discard(small_page* pg) { os::current.discard(page_start(pg), small_page_bytes); }

}  // namespace

small_page* take_free_page() {
  ::pthread_mutex_lock(&arena.lock);
  small_page* pg = pop(arena.resident);
  if (pg != nullptr) {
    --arena.resident_count;
  } else {
    if (arena.discarded == nullptr) add_segment();
    pg = pop(arena.discarded);
    if (pg != nullptr) --arena.discarded_count;
  }
  ::pthread_mutex_unlock(&arena.lock);
  if (pg != nullptr) reset(pg);
  return pg;
}

void give_free_page(small_page* pg) {
  reset(pg);
  ::pthread_mutex_lock(&arena.lock);
  const bool keep = arena.resident_count < resident_limit;
  if (keep) {
    push(arena.resident, pg);
    ++arena.resident_count;
  }
  ::pthread_mutex_unlock(&arena.lock);
  if (keep) return;
  // Outside the lock: the system call takes long; nobody else knows the page meanwhile.
  discard(pg);
  ::pthread_mutex_lock(&arena.lock);
  push(arena.discarded, pg);
  ++arena.discarded_count;
  ::pthread_mutex_unlock(&arena.lock);
}

void lock_page_arena() { ::pthread_mutex_lock(&arena.lock); }
void unlock_page_arena() { ::pthread_mutex_unlock(&arena.lock); }

segment_header* first_segment() { return arena.segments.load(std::memory_order_acquire); }

free_page_counts count_free_pages() {
  ::pthread_mutex_lock(&arena.lock);
  const free_page_counts n = {arena.resident_count, arena.discarded_count};
  ::pthread_mutex_unlock(&arena.lock);
  return n;
}

const char* mark_free_pages(const void*& where) {
  std::size_t counts[2] = {0, 0};
  small_page* lists[2] = {arena.resident, arena.discarded};
  for (unsigned k = 0; k < 2; ++k)
    for (small_page* pg = lists[k]; pg != nullptr; pg = pg->next) {
      where = pg;
      if (pg->mark != 0) return "a free page listed twice";
      if (pg->cls().load(std::memory_order_relaxed) != no_class ||
          pg->owner().load(std::memory_order_relaxed) != nullptr)
        return "a free page with a class or an owner";
      pg->mark = 1;
      ++counts[k];
    }
  where = nullptr;
  if (counts[0] != arena.resident_count || counts[1] != arena.discarded_count) return "free page counts";
  return nullptr;
}

}  // namespace process_heap
}  // namespace zorvic
