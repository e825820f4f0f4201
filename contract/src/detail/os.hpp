// What the contract library needs from the operating system: an auto-reset event for the threads
// that wait on a handler mutex.
#ifndef ZORVIC_CONTRACT_SRC_DETAIL_OS_HPP
#define ZORVIC_CONTRACT_SRC_DETAIL_OS_HPP

namespace zorvic {
namespace contract {
namespace detail {
namespace os {

struct event;  // an auto-reset event: set releases one wait, or the next one if nobody waits

// post: a new event, not signalled; or null when the system cannot provide one.
event* create_event() noexcept;

// pre: `e` came from create_event() and no thread waits on it. post: `e` no longer exists.
void close_event(event* e) noexcept;

// pre: `e` is open.
// post: `e` was signalled and this call consumed the signal (it is not signalled any more).
void wait_event(event* e) noexcept;

// pre: `e` is open. post: `e` is signalled until one wait consumes it (setting a signalled
//      event changes nothing); a thread blocked in wait_event(e) is released.
void set_event(event* e) noexcept;

// The seam white-box tests swap to make the operating system fail.
struct calls {
  event* (*create_event)() noexcept;
  void (*close_event)(event*) noexcept;
  void (*wait_event)(event*) noexcept;
  void (*set_event)(event*) noexcept;
};
extern calls current;

}  // namespace os
}  // namespace detail
}  // namespace contract
}  // namespace zorvic

#endif  // ZORVIC_CONTRACT_SRC_DETAIL_OS_HPP
