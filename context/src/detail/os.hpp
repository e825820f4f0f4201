// What the execution-context library needs from the operating system: the page size, and the
// waiting place of the once-initialisation, an *event* per flag and process that a caller opens
// or creates, resets, sets, waits on and closes again.
//
// Windows: a named manual-reset event; the name encodes the flag's address and the process, so
// whoever takes part opens the same event. Linux has no named events: the event is the flag's
// status word itself, waited on through a futex while it reads `running`; it "exists" to open
// once another thread has taken part (count above 1), which is exactly when somebody may sleep.
#ifndef ZORVIC_CONTEXT_SRC_DETAIL_OS_HPP
#define ZORVIC_CONTEXT_SRC_DETAIL_OS_HPP

#include <cstddef>

#include "detail/once.hpp"

namespace zorvic {
namespace context {
namespace detail {
namespace os {

// post: the size of a virtual-memory page in bytes, greater than zero.
std::size_t page_size() noexcept;

// post: the flag's existing event, or null when there is none (or it cannot be opened).
void* open_event(const once_flag* flag) noexcept;

// post: the flag's event, made manual-reset and not set if it did not exist yet, or opened if
//       it did; null when the system can make none.
void* create_event(const once_flag* flag) noexcept;

// pre: event came from open_event or create_event for this flag and is not closed.
// post: the event is not set.
void reset_event(void* event) noexcept;

// pre: as reset_event. post: the event is set: every thread in wait_event(event) wakes.
void set_event(void* event) noexcept;

// pre:  as reset_event.
// post: returns once the event was set, or (Linux) once the status no longer reads `running`,
//       or spuriously; callers look at the flag again in a loop.
void wait_event(void* event, const once_flag* flag) noexcept;

// pre: as reset_event. post: the caller no longer holds the event.
void close_event(void* event) noexcept;

// The seam white-box tests swap to count or delay the operating-system calls.
struct calls {
  std::size_t (*page_size)() noexcept;
  void* (*open_event)(const once_flag*) noexcept;
  void* (*create_event)(const once_flag*) noexcept;
  void (*reset_event)(void*) noexcept;
  void (*set_event)(void*) noexcept;
  void (*wait_event)(void*, const once_flag*) noexcept;
  void (*close_event)(void*) noexcept;
};
extern calls current;

}  // namespace os
}  // namespace detail
}  // namespace context
}  // namespace zorvic

#endif  // ZORVIC_CONTEXT_SRC_DETAIL_OS_HPP
