#include "detail/once.hpp"

#include "detail/os.hpp"

namespace zorvic {
namespace context {
namespace detail {

namespace {

// The event one call holds, opened or created on first need and closed when the call ends.
class held_event {
 public:
  explicit held_event(const once_flag& flag) noexcept : flag_(&flag) {}
  ~held_event() {
    if (event_ != nullptr) os::current.close_event(event_);
  }
  held_event(const held_event&) = delete;
  held_event& operator=(const held_event&) = delete;

  bool held() const noexcept { return event_ != nullptr; }
  void open() noexcept {
    if (event_ == nullptr) event_ = os::current.open_event(flag_);
  }
  void create() noexcept {
    if (event_ == nullptr) event_ = os::current.create_event(flag_);
  }
  void reset() noexcept { os::current.reset_event(event_); }
  void set() noexcept { os::current.set_event(event_); }
  void wait() noexcept { os::current.wait_event(event_, flag_); }

 private:
  const once_flag* flag_;
  void* event_ = nullptr;
};

}  // namespace

// Why no waiter is ever left asleep: the runner publishes completion (exchange) before it looks
// for the event or reads count, and a waiter counts itself (fetch_add) and makes the event
// before it reads status again and sleeps; all of these are sequentially consistent, so either
// the runner finds the waiter's event (or count) and sets it, or the waiter sees the completed
// status and never sleeps. A runner that throws gives the run back the same way.
void call_once(once_flag& flag, void (*fn)(void*), void* arg) {
  held_event event(flag);
  bool counted = false;
  for (;;) {
    if (flag.status.load(std::memory_order_acquire) == once_completed) return;

    std::uint32_t expected = once_idle;
    if (flag.status.compare_exchange_strong(expected, once_running, std::memory_order_seq_cst)) {
      // This thread is the runner. An event left set by an earlier, failed run is reset first.
      event.open();
      if (event.held()) event.reset();
      try {
        fn(arg);
      } catch (...) {
        // Give the run back and wake the waiters so that they compete again.
        flag.status.exchange(once_idle, std::memory_order_seq_cst);
        event.open();
        if (event.held()) event.set();
        throw;
      }
      if (!counted) {
        flag.count.fetch_add(1, std::memory_order_seq_cst);
        counted = true;
      }
      flag.status.exchange(once_completed, std::memory_order_seq_cst);
      if (event.held()) {
        event.set();
      } else if (flag.count.load(std::memory_order_seq_cst) > 1) {
        // Somebody else took part (nobody else: no system call at all).
        event.create();
        if (event.held()) event.set();
      }
      return;
    }

    // Another thread runs the function, or has just completed it.
    if (!counted) {
      flag.count.fetch_add(1, std::memory_order_seq_cst);
      counted = true;
      if (flag.status.load(std::memory_order_seq_cst) == once_completed) return;
      if (!event.held()) {
        event.create();
        continue;  // look again before sleeping
      }
    }
    event.wait();
  }
}

}  // namespace detail
}  // namespace context
}  // namespace zorvic
