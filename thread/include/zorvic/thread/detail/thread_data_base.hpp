// The per-thread record shared by the thread handle that started a thread and the running thread
// itself, and the counted reference to it.
//
// Ownership: ref_count == (handles holding the record) + (1 while its thread runs). The record is
// destroyed through its virtual destructor when the count drops to zero, and its memory goes back
// to the process heap it came from (detail/process_heap.hpp).
#ifndef ZORVIC_THREAD_DETAIL_THREAD_DATA_BASE_HPP
#define ZORVIC_THREAD_DETAIL_THREAD_DATA_BASE_HPP

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "zorvic/thread/config.hpp"
#include "zorvic/thread/detail/handle_manager.hpp"
#include "zorvic/thread/detail/process_heap.hpp"

namespace zorvic {
namespace detail {

// An asynchronous result that a thread makes ready when it ends
// (thread_data_base::make_ready_at_thread_exit).
class ZORVIC_SYMBOL_VISIBLE shared_state_base {
 public:
  // zorvic_thread's: the class's type information lives there, once.
  ZORVIC_THREAD_DECL virtual ~shared_state_base();
  // Called once, on the ending thread, after its function returned.
  virtual void make_ready() noexcept = 0;
};

class ZORVIC_SYMBOL_VISIBLE thread_data_base {
 public:
  // Counted references from handles and from the running thread; changed by locked adds only.
  std::atomic<std::int32_t> ref_count;
  // Signalled when the thread has finished its work and is about to end (on Linux an eventfd the
  // thread sets last; joining waits for it, then for the thread itself).
  win32::handle_manager thread_handle;
  // Used by zorvic_thread: the system's thread identifier, and 1 while that thread may still be
  // joined or detached through this record.
  std::uintptr_t os_thread;
  std::uintptr_t os_joinable;
  // Reserved for thread-specific storage of zorvic_thread (no such storage is offered yet).
  std::map<const void*, void*> storage_map;
  // (cv, m) pairs: when the thread ends, m is unlocked and cv notified, in the order added.
  std::vector<std::pair<std::condition_variable*, std::mutex*>> exit_notifications;
  // Results made ready when the thread ends, in the order added.
  std::vector<std::shared_ptr<shared_state_base>> exit_ready_states;
  // Set to interrupt the thread: its next interruptible wait throws thread_interrupted.
  win32::handle_manager interruption_event;
  // Interruption is enabled.
  bool interruptible;

  // The initial values, with a fresh interruption event (manual reset, not set). Throws
  // thread_resource_error (11) when the event cannot be made; nothing is left behind then.
  ZORVIC_THREAD_WRAPPERS_DECL thread_data_base();
  // Releases what zorvic_thread attached to the record.
  ZORVIC_THREAD_DECL virtual ~thread_data_base();

  thread_data_base(const thread_data_base&) = delete;
  thread_data_base& operator=(const thread_data_base&) = delete;

  // The thread's function; implemented by the record the thread templates make.
  virtual void run() = 0;

  // pre: m is locked by the calling thread, which hands that lock over.
  // post: (cv, m) is appended to exit_notifications.
  ZORVIC_THREAD_WRAPPERS_DECL virtual void notify_all_at_thread_exit(std::condition_variable* cv,
                                                                     std::mutex* m);

  // Sets the interruption event.
  ZORVIC_THREAD_WRAPPERS_DECL void interrupt();

  // Appends `state` to exit_ready_states.
  ZORVIC_THREAD_WRAPPERS_DECL void make_ready_at_thread_exit(std::shared_ptr<shared_state_base> state);
};

inline void add_thread_data_ref(thread_data_base* p) noexcept {
  p->ref_count.fetch_add(1, std::memory_order_relaxed);
}

// The last reference destroys the record and frees its memory.
inline void release_thread_data(thread_data_base* p) noexcept {
  if (p->ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    p->~thread_data_base();
    process_heap_free(p);
  }
}

// A counted reference to a record (null or one count of *get()).
class thread_data_ptr {
 public:
  constexpr thread_data_ptr() noexcept = default;
  // Takes one new count of p (if not null).
  explicit thread_data_ptr(thread_data_base* p) noexcept : p_(p) {
    if (p_) add_thread_data_ref(p_);
  }
  thread_data_ptr(const thread_data_ptr& o) noexcept : thread_data_ptr(o.p_) {}
  thread_data_ptr(thread_data_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  thread_data_ptr& operator=(thread_data_ptr o) noexcept {
    swap(o);
    return *this;
  }
  ~thread_data_ptr() {
    if (p_) release_thread_data(p_);
  }

  thread_data_base* get() const noexcept { return p_; }
  thread_data_base* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset() noexcept { thread_data_ptr().swap(*this); }
  void swap(thread_data_ptr& o) noexcept { std::swap(p_, o.p_); }

 private:
  thread_data_base* p_ = nullptr;
};

// The record of a thread running `F` (a callable without arguments).
template <class F>
class thread_data final : public thread_data_base {
 public:
  explicit thread_data(F&& f) : f_(std::move(f)) {}
  void run() override { f_(); }

 private:
  F f_;
};

// A record on the process heap holding `f`, counted once by the result.
template <class F>
thread_data_ptr make_thread_data(F&& f) {
  using record = thread_data<F>;
  static_assert(alignof(record) <= alignof(std::max_align_t),
                "the process heap aligns for fundamental types only");
  void* memory = process_heap_allocate(sizeof(record));
  if (!memory) throw std::bad_alloc();
  record* r;
  try {
    r = new (memory) record(std::move(f));
  } catch (...) {
    process_heap_free(memory);
    throw;
  }
  return thread_data_ptr(r);
}

}  // namespace detail
}  // namespace zorvic

#endif  // ZORVIC_THREAD_DETAIL_THREAD_DATA_BASE_HPP
