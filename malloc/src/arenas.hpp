// The arenas: heap states of the container's core, each with its own lock, and the binding of
// threads to them. Every operation on an arena runs under its lock, through arena_lock.
#ifndef ZORVIC_MALLOC_SRC_ARENAS_HPP
#define ZORVIC_MALLOC_SRC_ARENAS_HPP

#include <pthread.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "arena_space.hpp"
#include "detail/heap_state.hpp"
#include "detail/os.hpp"

namespace zorvic {
namespace process_heap {

using container::detail::size_type;

// More arenas than processors to run on buys nothing: a thread holds an arena's lock only briefly.
constexpr unsigned max_arenas = 64;
// The last arena is bound to no thread: the heap checker allocates from it while it holds the
// lock of the arena it checks.
constexpr unsigned checker_arena = max_arenas;

// The heap's own spin lock sleeps for long stretches when contended, which cross-thread releases
// make common; an arena is guarded by a mutex that spins briefly and then waits in the kernel. Its
// heap state asks the core for no locking of its own (the core's aligned allocation runs whole
// under the arena's lock).
struct alignas(64) arena {
  pthread_mutex_t lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
  container::detail::heap_state heap;
  // Memory of the newest segment at or above fresh_from has never been handed out, so it still
  // holds the zeros the system gave it. Kept by note_top() after every allocating operation.
  char* fresh_from = nullptr;
  char* segment_base = nullptr;  // the newest segment as note_top() saw it last
  char* segment_end = nullptr;
  arena_space space;  // where the heap's regions come from
  // Blocks released by threads of other arenas wait here, linked through their first word, until
  // a thread holding the lock gives them back (drain_remote); a release never waits for the lock
  // of another thread's arena.
  alignas(64) std::atomic<void*> remote{nullptr};
  std::atomic<size_type> remote_bytes{0};
  std::atomic<unsigned> threads{0};  // threads bound to the arena
};

extern arena arenas[max_arenas];
extern std::atomic<unsigned> arena_count;  // 0 until initialise() has run

// The system calls of the core as they were before the arenas hooked themselves in: the page map
// maps its leaves with them, and tests make them fail.
struct system_calls {
  void* (*map_region)(std::size_t size, container::detail::os::placement where) noexcept;
  bool (*unmap_region)(void* address, std::size_t size) noexcept;
};
extern system_calls system;

// post: the arenas are ready (idempotent, thread-safe, allocates nothing).
void initialise_slow();
inline void initialise() {
  if (arena_count.load(std::memory_order_acquire) == 0) initialise_slow();
}

// The arena for a new thread (1-based number): the one with the fewest threads bound, the lowest
// of those, so that a thread takes over the memory of the threads that ended before it.
unsigned bind_arena();
void unbind_arena(unsigned n);

inline arena& arena_number(unsigned n) { return arenas[n - 1]; }
inline unsigned number_of(const arena& a) { return static_cast<unsigned>(&a - arenas) + 1; }

// The calling thread's arena (1-based), bound at its first request for blocks beyond the small
// pages; 0 until then.
extern __thread unsigned char bound_arena __attribute__((tls_model("initial-exec")));
// Binds the calling thread's arena (and its heap, whose end unbinds both).
void bind_thread_arena();
inline arena& thread_arena() {
  if (bound_arena == 0) bind_thread_arena();
  return arena_number(bound_arena);
}
// The thread's end: its arena counts it no more (whatever the thread still allocates comes from
// it all the same).
void unbind_thread_arena();

// The arena whose lock the calling thread holds, for the regions it maps meanwhile.
extern __thread unsigned char locked_arena __attribute__((tls_model("initial-exec")));

// A free chunk of this size or more has the pages inside it given back to the system, as a block
// of that size (a region of its own) would: memory freed in the middle of a heap then costs no
// more than memory at its top, however long it waits to be reused (say, after the blocks a thread
// made for others were released by them).
constexpr size_type hole_threshold = 2 * 1024 * 1024;
// Regions of their own this large and more are mapped to be backed by the system's large pages.
constexpr size_type large_pages_from = 4 * 1024 * 1024;
// The words at the start of a free chunk that hold its tags (a tree chunk's head, links, children,
// parent and bin).
constexpr size_type free_tags = 8 * sizeof(void*);

// Under the arena's lock: gives chunk c (in use) back to the arena and the pages of the free chunk
// it becomes part of to the system when it is at least hole_threshold long.
void release_chunk(arena& a, container::detail::chunk* c);

void drain_remote_slow(arena& a);

// Takes the arena's lock and gives back what other threads queued for it. While the process has
// one thread (the C library's flag, cleared for good when a second thread is made) nobody else
// can hold or want the lock, and none can start while it is held: it is not taken (the pair of
// atomic operations cost about 5 % of a single-threaded release and allocation of large blocks).
class arena_lock {
 public:
  explicit arena_lock(arena& a) : a_(a), locked_(__libc_single_threaded == 0) {
    if (locked_) ::pthread_mutex_lock(&a.lock);
    locked_arena = static_cast<unsigned char>(number_of(a));
    if (a.remote.load(std::memory_order_relaxed) != nullptr) drain_remote_slow(a);
  }
  ~arena_lock() {
    if (locked_) ::pthread_mutex_unlock(&a_.lock);
  }
  arena_lock(const arena_lock&) = delete;
  arena_lock& operator=(const arena_lock&) = delete;

 private:
  arena& a_;
  bool locked_;
};

// Releases of blocks of arena a (first to last, linked through their first word, `bytes` in
// all) by a thread bound elsewhere: queued without a lock; the releasing thread gives the queue
// back itself once it holds much.
void release_remote(arena& a, void* first, void* last, size_type bytes);

// Under the arena's lock, after an operation that may have moved the top up or changed the
// newest segment.
void note_top(arena& a);

// Under the lock: whether chunk c, just handed out by the arena, lies in memory that was never
// handed out before (fresh_from and the segment as they were before the operation: `before`).
struct fresh_mark {
  char* fresh_from;
  char* segment_base;
  char* segment_end;
};
fresh_mark mark_before(arena& a);
bool is_fresh(const arena& a, const fresh_mark& before, const void* block);

// The head of a chunk read without its arena's lock, by the thread that holds the block (or by a
// release about to take the lock). Other threads change, under the lock, only its prev-in-use
// bit (as the chunk before it comes and goes); the size and the in-use bit read here change only
// through the block's holder. Likewise the prev-in-use bit of the chunk after a live block stays
// set whatever happens to that chunk. So the word may change meanwhile, but never in the bits
// used: the race is of no consequence and kept out of the race detector's reports.
#if defined(__clang__)
__attribute__((no_sanitize("thread")))
#elif defined(__SANITIZE_THREAD__)
__attribute__((no_sanitize_thread))
#endif
inline size_type
head_unlocked(const container::detail::chunk* c) {
  return __atomic_load_n(&c->head, __ATOMIC_RELAXED);
}

// Usable bytes of a live block of an arena, its head read as above.
inline size_type usable_unlocked(const void* block) {
  const container::detail::chunk* c = container::detail::chunk_of(block);
  const size_type head = head_unlocked(c);
  return (head & ~container::detail::flag_mask) - ((head & container::detail::status_bits) == 0
                                                       ? container::detail::direct_overhead
                                                       : container::detail::chunk_overhead);
}

}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_ARENAS_HPP
