#include "detail/rw_lock.hpp"

#include "zorvic/thread_exception.hpp"

namespace zorvic {
namespace type_erasure {
namespace detail {
namespace {

constexpr auto sc = std::memory_order_seq_cst;

std::atomic<unsigned> next_stripe{0};

// The lock throws thread_resource_error, whose base's virtual table is referenced (and, the class
// being visible, exported) only when the compiler keeps the base's constructor out of line; this
// never-called function makes every compiler and optimisation level export the same type
// information.
[[gnu::used]] [[noreturn]] void keep_thread_exception_vtable() {
  throw thread_exception(thread_resource_error::default_value, "");
}

}  // namespace

rw_lock::rw_lock() {
  // Released by the destructor, which does not run when the constructor throws.
  struct queues {
    os::queue* q[3] = {};
    ~queues() {
      for (os::queue* p : q)
        if (p != nullptr) os::current.close_queue(p);
    }
  } made;
  for (os::queue*& p : made.q) {
    p = os::current.make_queue();
    if (p == nullptr) throw thread_resource_error();
  }
  writer_queue_ = made.q[0];
  waiting_queue_ = made.q[1];
  drain_queue_ = made.q[2];
  made.q[0] = made.q[1] = made.q[2] = nullptr;
}

rw_lock::~rw_lock() {
  os::current.close_queue(writer_queue_);
  os::current.close_queue(waiting_queue_);
  os::current.close_queue(drain_queue_);
}

rw_lock::stripe& rw_lock::my_stripe() noexcept {
  // Constant-initialised, so reading it costs no guard; initial-exec, so no call to find it (the
  // library is loaded with the program, not opened later). Threads take the stripes in turn.
  [[gnu::tls_model("initial-exec")]] static thread_local unsigned index = ~0u;
  if (index == ~0u) index = next_stripe.fetch_add(1, std::memory_order_relaxed) % stripe_count;
  return stripes_[index];
}

void rw_lock::lock_shared() noexcept {
  stripe& s = my_stripe();
  s.readers.fetch_add(1, sc);
  if ((writer_.load(sc) & active) == 0) return;
  lock_shared_slow(s);
}

// Withdraws from the stripe; a writer draining the stripes may be waiting for exactly this.
void rw_lock::leave(stripe& s) noexcept {
  s.readers.fetch_sub(1, sc);
  if ((writer_.load(sc) & active) != 0) {
    drain_.fetch_add(1, sc);
    os::wake_all(drain_queue_, drain_);
  }
}

void rw_lock::lock_shared_slow(stripe& s) noexcept {
  leave(s);
  waiting_readers_.fetch_add(1, sc);
  for (;;) {
    const std::uint32_t w = writer_.load(sc);
    if ((w & active) != 0) {
      os::wait(writer_queue_, writer_, w);
      continue;
    }
    s.readers.fetch_add(1, sc);
    if ((writer_.load(sc) & active) == 0) break;
    leave(s);
  }
  if (waiting_readers_.fetch_sub(1, sc) == 1) os::wake_all(waiting_queue_, waiting_readers_);
}

void rw_lock::unlock_shared() noexcept { leave(my_stripe()); }

void rw_lock::lock() noexcept {
  for (;;) {
    // Readers that the previous writer held back go first.
    std::uint32_t n;
    while ((n = waiting_readers_.load(sc)) != 0) os::wait(waiting_queue_, waiting_readers_, n);
    std::uint32_t w = writer_.load(sc);
    if ((w & active) != 0) {
      os::wait(writer_queue_, writer_, w);
      continue;
    }
    if (writer_.compare_exchange_weak(w, w | active, sc, sc)) break;
  }
  // Wait for the readers inside; new ones see the bit and withdraw.
  for (stripe& s : stripes_) {
    for (;;) {
      const std::uint32_t d = drain_.load(sc);
      if (s.readers.load(sc) == 0) break;
      os::wait(drain_queue_, drain_, d);
    }
  }
}

void rw_lock::unlock() noexcept {
  writer_.fetch_add(1, sc);  // 2g + 1 -> 2(g + 1): inactive, next generation
  os::wake_all(writer_queue_, writer_);
}

}  // namespace detail
}  // namespace type_erasure
}  // namespace zorvic
