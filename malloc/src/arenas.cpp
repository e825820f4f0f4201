#include "arenas.hpp"

#include <pthread.h>
#include <sched.h>

#include "detail/address_space.hpp"
#include "detail/heap_ops.hpp"
#include "detail/heap_state.hpp"
#include "detail/os.hpp"
#include "direct_cache.hpp"
#include "page_map.hpp"
#include "thread_heap.hpp"

namespace zorvic {
namespace process_heap {

namespace d = container::detail;

arena arenas[max_arenas];
std::atomic<unsigned> arena_count{0};
system_calls system = {nullptr, nullptr};
__thread unsigned char locked_arena __attribute__((tls_model("initial-exec"))) = 0;
__thread unsigned char bound_arena __attribute__((tls_model("initial-exec"))) = 0;

namespace {

std::atomic<std::uint32_t> init_lock{0};

// Regions obtained while an arena's lock is held belong to that arena; the page map learns of
// them before the core sees them, and forgets them before they go back (so that a region another
// arena obtains at the same addresses meanwhile keeps its owner).
// Heap regions come from the arena's own space; regions of a chunk of their own (top-down) from
// the cache of released ones or straight from the system, and go back to that cache; the page
// map's leaves (no arena locked) straight from the system.
void* hooked_map(std::size_t size, d::os::placement where) noexcept {
  const unsigned owner = locked_arena;
  if (owner == 0) return system.map_region(size, where);
  arena_space& space = arena_number(owner).space;
  if (where == d::os::placement::top_down) {
    void* p = direct_cache_take(size);
    if (p == nullptr) {
      p = system.map_region(size, where);
      if (p != nullptr) direct_cache_mapped(size);
      // A block of megabytes faults in 2 MiB at a time rather than 4 KiB (256 times fewer faults
      // for a block that is written whole, the usual fate of one so large; one touched here and
      // there is charged 2 MiB a touch).
      if (p != nullptr && size >= large_pages_from) os::current.prefer_large_pages(p, size);
    }
    if (p != nullptr && !page_map::assign(p, size, owner | page_map::direct_region)) {
      page_map::assign(p, size, 0);
      if (!direct_cache_put(p, size)) system.unmap_region(p, size);
      return nullptr;
    }
    return p;
  }
  void* p = space_map(space, size);
  if (p != nullptr && !page_map::assign(p, size, owner)) {
    space_unmap(space, p, size);
    return nullptr;
  }
  return p;
}
bool hooked_unmap(void* address, std::size_t size) noexcept {
  const unsigned entry = page_map::entry(address);
  const unsigned owner = entry & page_map::owner_mask;
  page_map::assign(address, size, 0);
  if ((entry & page_map::direct_region) != 0 && direct_cache_put(address, size)) return true;
  const bool done = owner != 0 && owner == locked_arena
                        ? space_unmap(arena_number(owner).space, address, size)
                        : system.unmap_region(address, size);
  if (done) return true;
  page_map::assign(address, size, entry);
  return false;
}

// The top of each arena keeps at most this much before its tail goes back (the core's own default
// is for one heap; one per processor, each with a full top, came to 2 % more peak memory for
// blocks of 16 to 64 KiB on 8 threads). Given back, the tail stays committed (space_unmap), so
// that trimming more often costs page faults but no system call when the top grows again.
constexpr d::size_type trim_threshold = 512 * 1024;

unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n < 1 ? 1u : static_cast<unsigned>(n);
}

// A fork waits until no thread is inside an arena, the small pages' locks or the cache of
// regions, holding every lock across it; both processes then release their copies (the arenas'
// lists are whole in the child). The initialisation's lock is taken first, so that no thread is
// caught inside it either; it is never held while another lock is waited for (the core's
// parameters are set up before it). The order is the one in which locks nest: an arena's, then
// the small pages', then the cache's.
void lock_all() {
  d::acquire_lock(init_lock);
  const unsigned n = arena_count.load(std::memory_order_relaxed);
  for (unsigned i = 0; i < n; ++i) ::pthread_mutex_lock(&arenas[i].lock);
  ::pthread_mutex_lock(&arenas[checker_arena - 1].lock);
  small_fork_prepare();
  lock_direct_cache();
}
void unlock_arenas() {
  unlock_direct_cache();
  const unsigned n = arena_count.load(std::memory_order_relaxed);
  ::pthread_mutex_unlock(&arenas[checker_arena - 1].lock);
  for (unsigned i = n; i-- > 0;) ::pthread_mutex_unlock(&arenas[i].lock);
  d::release_lock(init_lock);
}
void unlock_all_in_parent() {
  small_fork_parent();
  unlock_arenas();
}
void unlock_all_in_child() {
  small_fork_child();
  unlock_arenas();
}
[[gnu::constructor]] void register_fork_handlers() {
  ::pthread_atfork(&lock_all, &unlock_all_in_parent, &unlock_all_in_child);
}

}  // namespace

void initialise_slow() {
  d::ensure_initialised();
  d::acquire_lock(init_lock);
  if (arena_count.load(std::memory_order_relaxed) == 0) {
    unsigned n = processors();
    if (n > max_arenas - 1) n = max_arenas - 1;
    for (unsigned i = 0; i < max_arenas; ++i)
      arenas[i].heap.state_flags.store(d::use_direct_flag, std::memory_order_relaxed);
    d::params.trim_threshold.store(trim_threshold, std::memory_order_relaxed);
    system.map_region = d::os::current.map_region;
    system.unmap_region = d::os::current.unmap_region;
    d::os::current.map_region = &hooked_map;
    d::os::current.unmap_region = &hooked_unmap;
    arena_count.store(n, std::memory_order_release);
  }
  d::release_lock(init_lock);
}

unsigned bind_arena() {
  initialise();
  const unsigned n = arena_count.load(std::memory_order_relaxed);
  // Threads that start together must not all see the same arena as the emptiest: the count is
  // raised only from the value the choice was made on, else the choice is made again.
  for (;;) {
    unsigned best = 0;
    unsigned fewest = arenas[0].threads.load(std::memory_order_relaxed);
    for (unsigned i = 1; i < n && fewest != 0; ++i) {
      const unsigned k = arenas[i].threads.load(std::memory_order_relaxed);
      if (k < fewest) best = i, fewest = k;
    }
    if (arenas[best].threads.compare_exchange_weak(fewest, fewest + 1, std::memory_order_relaxed))
      return best + 1;
  }
}

void unbind_arena(unsigned n) { arena_number(n).threads.fetch_sub(1, std::memory_order_relaxed); }

void unbind_thread_arena() {
  if (bound_arena != 0 && bound_arena != checker_arena) unbind_arena(bound_arena);
}

// Past this many queued bytes the releasing thread gives them back itself (the arena's own
// threads may be idle or gone, and queued memory is memory nobody can use).
constexpr size_type remote_limit = 256 * 1024;

void release_remote(arena& a, void* first, void* last, size_type bytes) {
  void* head = a.remote.load(std::memory_order_relaxed);
  do {
    *static_cast<void**>(last) = head;
  } while (
      !a.remote.compare_exchange_weak(head, first, std::memory_order_release, std::memory_order_relaxed));
  if (a.remote_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes >= remote_limit) {
    arena_lock lock(a);  // drains
  }
}

void release_chunk(arena& a, d::chunk* c) {
  d::heap_state& m = a.heap;
  const size_type head = c->head;
  const size_type size = head & ~d::flag_mask;
  d::chunk* next = d::chunk_plus(c, size);
  // Direct chunks, wrapped sizes (the release aborts on them) and merges into the top (trimming
  // is for the top) leave no hole to look at.
  if ((head & d::status_bits) == 0 || !(d::byte_ptr(c) < d::byte_ptr(next)) || next == m.top) {
    d::release_inline<true>(m, c, size, head);
    return;
  }
  const size_type before = (head & d::prev_inuse_bit) == 0 ? c->prev_size : 0;
  const size_type next_head = next->head;
  const size_type after = (next_head & d::inuse_bit) == 0 ? next_head & ~d::flag_mask : 0;
  const size_type footprint = m.footprint.load(std::memory_order_relaxed);
  d::release_inline<true>(m, c, size, head);
  // A segment given back meanwhile may be somebody else's memory by now.
  if (before + size + after < hole_threshold || m.footprint.load(std::memory_order_relaxed) != footprint)
    return;
  // The neighbours that were holes of this size already had their pages given back; the chunk's
  // first and last page (which it shared with them) go now. Where the hole starts, its tags stay,
  // and so does the head of the chunk after it.
  const std::uintptr_t page = d::param(d::params.page_size);
  const auto at = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  const std::uintptr_t first = before < hole_threshold
                                   ? (at(d::byte_ptr(c) - before) + free_tags + page - 1) & ~(page - 1)
                                   : at(c) & ~(page - 1);
  const std::uintptr_t last = after < hole_threshold ? (at(d::byte_ptr(next) + after)) & ~(page - 1)
                                                     : (at(next) + page - 1) & ~(page - 1);
  if (first < last) os::current.discard(reinterpret_cast<void*>(first), last - first);
}

void drain_remote_slow(arena& a) {
  void* b = a.remote.exchange(nullptr, std::memory_order_acquire);
  a.remote_bytes.store(0, std::memory_order_relaxed);
  while (b != nullptr) {
    void* next = *static_cast<void**>(b);
    release_chunk(a, d::chunk_of(b));
    b = next;
  }
}

void note_top(arena& a) {
  d::heap_state& m = a.heap;
  if (m.top == nullptr) return;
  char* base = m.segments.base;
  char* end = base + m.segments.size;
  char* top = reinterpret_cast<char*>(m.top);
  if (base != a.segment_base && end != a.segment_end) {
    // A new newest segment: everything in it below the top has been handed out since.
    a.segment_base = base;
    a.segment_end = end;
    a.fresh_from = top;
    return;
  }
  // Grown downwards (a region just below it): nothing above the top changed.
  a.segment_base = base;
  if (end != a.segment_end) {
    // Extended upwards, or trimmed: the old end held the top's reserve word, so only what lies
    // beyond it can be fresh.
    if (end > a.segment_end && a.fresh_from < a.segment_end) a.fresh_from = a.segment_end;
    a.segment_end = end;
  }
  if (top > a.fresh_from) a.fresh_from = top;
}

fresh_mark mark_before(arena& a) {
  note_top(a);
  return {a.fresh_from, a.segment_base, a.segment_end};
}

bool is_fresh(const arena& a, const fresh_mark& before, const void* block) {
  const d::chunk* c = d::chunk_of(block);
  if (d::is_direct(c)) return true;  // a region of its own, straight from the system
  const char* p = reinterpret_cast<const char*>(c);
  const d::heap_state& m = a.heap;
  const char* base = m.segments.base;
  const char* end = base + m.segments.size;
  if (p < base || p >= end) return false;
  if (base != before.segment_base && end != before.segment_end)
    return true;                             // carved first from a new segment
  if (p < before.segment_base) return true;  // carved at once from a region just below the segment
  if (p < before.fresh_from) return false;
  return end == before.segment_end || p >= before.segment_end;
}

}  // namespace process_heap
}  // namespace zorvic
