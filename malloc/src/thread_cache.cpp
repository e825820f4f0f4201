#include "thread_cache.hpp"

#include <pthread.h>

#include <cerrno>

#include "detail/heap_ops.hpp"
#include "detail/os.hpp"
#include "process_heap.hpp"

namespace zorvic {
namespace process_heap {

namespace d = container::detail;

__thread thread_cache cache __attribute__((tls_model("initial-exec"))) = {};
std::uintptr_t cache_key = 0;

namespace {

pthread_once_t key_once = PTHREAD_ONCE_INIT;
pthread_key_t exit_key;
bool have_exit_key = false;

// Runs as the thread ends (after its C++ thread-local objects are destroyed): the cache goes back
// to the arena, and whatever the thread releases later goes there directly.
void on_thread_exit(void*) {
  thread_cache& t = cache;
  cache_flush(t);
  flush_remote(t);
  t.state = exited;
  unbind_arena(t.arena);
}

void make_exit_key() {
  have_exit_key = ::pthread_key_create(&exit_key, &on_thread_exit) == 0;
  const std::uintptr_t mixed = static_cast<std::uintptr_t>(d::os::tick_count()) * 0x9E3779B1u ^
                               reinterpret_cast<std::uintptr_t>(&exit_key);
  cache_key = mixed | 1;  // odd: never an aligned pointer
}

void give_back(arena& a, void* block) { release_chunk(a, d::chunk_of(block)); }

}  // namespace

arena& bind_thread() {
  thread_cache& t = cache;
  if (t.arena == 0) t.arena = static_cast<unsigned char>(bind_arena());
  if (t.state == unbound) {
    ::pthread_once(&key_once, &make_exit_key);
    // Without the key the cache could not be flushed at the thread's end: it stays off.
    t.state = have_exit_key ? caching : exited;
    // May allocate (a second level of keys): the state is final by then.
    if (have_exit_key) ::pthread_setspecific(exit_key, &t);
  }
  return arena_number(t.arena);
}

void* cache_refill(thread_cache& t, unsigned idx, size_type bytes) {
  arena& a = arena_number(t.arena);
  void* first;
  {
    arena_lock lock(a);
    first = d::malloc_inline(a.heap, bytes);
    if (first != nullptr) {
      const unsigned want = t.refill[idx] == 0 ? 1u : t.refill[idx];
      if (want < max_refill) t.refill[idx] = static_cast<std::uint8_t>(want + 1);
      const size_type least = d::request_to_chunk(bytes);
      for (unsigned k = 1; k < want && cache_has_room(t, idx, least); ++k) {
        void* b = d::malloc_inline(a.heap, bytes);
        if (b == nullptr) break;
        const size_type size = d::chunk_size(d::chunk_of(b));
        if (!cache_has_room(t, idx, size)) {
          give_back(a, b);
          break;
        }
        cache_push(t, idx, b, size);
      }
    }
    note_top(a);
  }
  if (first == nullptr) errno = ENOMEM;
  return first;
}

namespace {

// Blocks leaving the cache: those of the thread's arena are chained and given back under one lock
// at the end; the others are queued for their owners at once, before that lock is taken (a queue
// that grows long is given back by its releaser, under its own arena's lock).
class leaving {
 public:
  explicit leaving(thread_cache& t) : t_(t) {}
  void add(void* b) {
    const unsigned owner = page_map::owner(d::chunk_of(b));
    if (owner == t_.arena) {
      *static_cast<void**>(b) = own_;
      own_ = b;
    } else {
      defer_remote(t_, owner, b);
    }
  }
  ~leaving() {
    if (own_ == nullptr) return;
    arena& a = arena_number(t_.arena);
    arena_lock lock(a);
    while (own_ != nullptr) {
      void* next = *static_cast<void**>(own_);
      give_back(a, own_);
      own_ = next;
    }
  }
  leaving(const leaving&) = delete;
  leaving& operator=(const leaving&) = delete;

 private:
  thread_cache& t_;
  void* own_ = nullptr;
};

}  // namespace

void cache_flush(thread_cache& t) {
  if (t.arena == 0 || t.bytes == 0) return;
  leaving out(t);
  for (unsigned idx = 0; idx < cache_bins; ++idx)
    while (t.counts[idx] != 0) out.add(cache_pop(t, idx));
}

void cache_spill(thread_cache& t, unsigned idx, void* block) {
  leaving out(t);
  out.add(block);
  for (unsigned k = (t.counts[idx] + 1) / 2; k != 0; --k) out.add(cache_pop(t, idx));
}

void defer_remote(thread_cache& t, unsigned owner, void* block) {
  t.remote[t.remote_count] = block;
  t.remote_owner[t.remote_count] = static_cast<unsigned char>(owner);
  if (++t.remote_count == remote_batch) flush_remote(t);
}

// Blocks of one owner are chained and queued together: one exchange per arena and batch.
void flush_remote(thread_cache& t) {
  const unsigned n = t.remote_count;
  t.remote_count = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (t.remote[i] == nullptr) continue;
    const unsigned owner = t.remote_owner[i];
    void* first = t.remote[i];
    void* last = first;
    size_type bytes = usable_unlocked(first);
    for (unsigned j = i + 1; j < n; ++j) {
      if (t.remote[j] == nullptr || t.remote_owner[j] != owner) continue;
      *static_cast<void**>(last) = t.remote[j];
      last = t.remote[j];
      bytes += usable_unlocked(last);
      t.remote[j] = nullptr;
    }
    release_remote(arena_number(owner), first, last, bytes);
  }
}

bool cache_holds(const thread_cache& t, unsigned idx, const void* block) {
  for (void* b = t.bins[idx]; b != nullptr; b = static_cast<void**>(b)[0])
    if (b == block) return true;
  return false;
}

}  // namespace process_heap
}  // namespace zorvic
