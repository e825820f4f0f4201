/*
 * Recycles large memory regions through one process-wide table guarded by a single mutex. A
 * release offers its region, which is merged with adjoining kept ones and may push the oldest out;
 * a later request takes one back, split or grown to size. The bound on kept bytes follows in_use,
 * so mappings made elsewhere must be reported as well. Regions are unlinked under the lock, but
 * the system calls that unmap or resize them run after it is dropped, so other threads don't wait
 * for the kernel.
 */
#include "direct_cache.hpp"

#include <pthread.h>

#include <cstdint>

#include "detail/address_space.hpp"
#include "detail/heap_state.hpp"

namespace zorvic {
namespace process_heap {

__thread reused_region last_reused __attribute__((tls_model("initial-exec"))) = {nullptr, 0};

namespace {

struct kept_region {
  char* base;
  std::size_t size;
  unsigned long age;  // the order regions came in: the lowest goes back first
};

// Invariant: bytes == the sum of the kept regions' sizes <= limit().
struct region_cache {
  pthread_mutex_t lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
  kept_region kept[direct_cache_slots] = {};
  unsigned count = 0;
  std::size_t bytes = 0;
  std::size_t in_use = 0;  // bytes of the regions of their own handed out
  unsigned long clock = 0;
};
region_cache cache;

// Call with the lock held. On 64-bit, 10 MiB in use gives 64 MiB, 300 MiB gives 300 MiB and 5 GiB
// gives 4 GiB.
std::size_t limit() {
  const std::size_t n = cache.in_use;
  return n < direct_cache_floor ? direct_cache_floor : n > direct_cache_ceiling ? direct_cache_ceiling : n;
}

// The last entry fills the gap, so slot order says nothing about age, and a loop that removes at i
// must look at i again.
kept_region remove_at(unsigned i) {
  const kept_region r = cache.kept[i];
  cache.kept[i] = cache.kept[--cache.count];
  cache.bytes -= r.size;
  return r;
}
// Checks no bound: the caller must have left a free slot.
void keep(char* base, std::size_t size, unsigned long age) {
  cache.kept[cache.count++] = {base, size, age};
  cache.bytes += size;
}

std::size_t smallest_region() { return container::detail::param(container::detail::params.direct_threshold); }

}  // namespace

void* direct_cache_take(std::size_t size) {
  last_reused = {nullptr, 0};
  ::pthread_mutex_lock(&cache.lock);
  // direct_cache_slots, one past the last valid index, means none found.
  unsigned fit = direct_cache_slots;
  unsigned largest = direct_cache_slots;
  for (unsigned i = 0; i < cache.count; ++i) {
    const std::size_t s = cache.kept[i].size;
    if (s >= size && (fit == direct_cache_slots || s < cache.kept[fit].size)) fit = i;
    if (largest == direct_cache_slots || s > cache.kept[largest].size) largest = i;
  }
  if (fit == direct_cache_slots && largest == direct_cache_slots) {
    ::pthread_mutex_unlock(&cache.lock);
    return nullptr;
  }
  // With 8, 20 and 40 MiB kept, a request for 16 splits the 20, and one for 50 grows the 40.
  const kept_region r = remove_at(fit != direct_cache_slots ? fit : largest);
  cache.in_use += size;
  char* rest = nullptr;
  std::size_t rest_size = 0;
  if (r.size > size) {
    rest = r.base + size;
    rest_size = r.size - size;
    if (rest_size >= smallest_region()) {
      // The slot just emptied takes the remainder, which keeps its age so that splitting doesn't
      // postpone its return.
      keep(rest, rest_size, r.age);
      rest = nullptr;
    }
  }
  ::pthread_mutex_unlock(&cache.lock);
  if (rest != nullptr) os::current.release(rest, rest_size);
  if (r.size >= size) {
    last_reused = {r.base, size};
    return r.base;
  }
  void* grown = os::current.resize(r.base, r.size, size);
  if (grown == nullptr) {
    os::current.release(r.base, r.size);
    return nullptr;
  }
  // Only the old length can hold former contents; the pages added by growing read as zeros.
  last_reused = {static_cast<char*>(grown), r.size};
  return grown;
}

void direct_cache_mapped(std::size_t size) {
  ::pthread_mutex_lock(&cache.lock);
  cache.in_use += size;
  ::pthread_mutex_unlock(&cache.lock);
}

bool direct_cache_put(void* base, std::size_t size) {
  kept_region out[direct_cache_slots];
  unsigned n = 0;
  ::pthread_mutex_lock(&cache.lock);
  // Stops at zero, since an unsigned wrap would lift the limit to its ceiling.
  cache.in_use -= size < cache.in_use ? size : cache.in_use;
  if (size > limit()) {
    ::pthread_mutex_unlock(&cache.lock);
    return false;
  }
  // Kept neighbours join it (the system places mappings next to each other): one region of their
  // sizes together serves larger requests without fresh pages.
  char* b = static_cast<char*>(base);
  for (unsigned i = 0; i < cache.count;) {
    const kept_region r = cache.kept[i];
    if (r.base + r.size != b && b + size != r.base) {
      ++i;
      continue;
    }
    remove_at(i);
    if (r.base < b) b = r.base;
    size += r.size;
    // The grown range may now touch an entry already passed over, so the scan restarts.
    i = 0;
  }
  if (size > limit()) {  // too large to keep, together with its neighbours
    ::pthread_mutex_unlock(&cache.lock);
    os::current.release(b, size);
    // True even though nothing was kept: the range may include neighbours the caller doesn't know
    // of, and its own part is already unmapped.
    return true;
  }
  // Ends at the latest with an empty cache, as size alone is within the limit; out has room for
  // every slot.
  while (cache.count == direct_cache_slots || cache.bytes + size > limit()) {
    unsigned oldest = 0;
    for (unsigned i = 1; i < cache.count; ++i)
      if (cache.kept[i].age < cache.kept[oldest].age) oldest = i;
    out[n++] = remove_at(oldest);
  }
  keep(b, size, ++cache.clock);
  ::pthread_mutex_unlock(&cache.lock);
  for (unsigned i = 0; i < n; ++i) os::current.release(out[i].base, out[i].size);
  return true;
}

std::size_t direct_cache_bytes() {
  ::pthread_mutex_lock(&cache.lock);
  const std::size_t n = cache.bytes;
  ::pthread_mutex_unlock(&cache.lock);
  return n;
}

unsigned direct_cache_regions() {
  ::pthread_mutex_lock(&cache.lock);
  const unsigned n = cache.count;
  ::pthread_mutex_unlock(&cache.lock);
  return n;
}

void direct_cache_clear() {
  kept_region out[direct_cache_slots];
  ::pthread_mutex_lock(&cache.lock);
  unsigned n = 0;
  while (cache.count != 0) out[n++] = remove_at(cache.count - 1);
  ::pthread_mutex_unlock(&cache.lock);
  for (unsigned i = 0; i < n; ++i) os::current.release(out[i].base, out[i].size);
}

// A forked child has only the forking thread, so a mutex held by another thread at that moment
// would stay locked there.
void lock_direct_cache() { ::pthread_mutex_lock(&cache.lock); }
void unlock_direct_cache() { ::pthread_mutex_unlock(&cache.lock); }

}  // namespace process_heap
}  // namespace zorvic
