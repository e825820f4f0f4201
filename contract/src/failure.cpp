// The seven handler slots, their default handlers and the 42 functions that reach them.
#include <exception>
#include <iostream>

#include "detail/slots.hpp"
#include "zorvic/contract/exception.hpp"
#include "zorvic/contract/failure.hpp"
#include "zorvic/diagnostic_information.hpp"

namespace zorvic {
namespace contract {
namespace detail {
namespace {

// Reports the exception being handled under `prefix`, then ends the process. Called outside a
// handler, the rethrow itself terminates.
[[noreturn]] void report_and_terminate(const char* prefix) {
  // A handler receives no exception object, so the current one is rethrown here to choose the
  // report by its type.
  try {
    throw;
  } catch (const assertion_failure& failure) {
    // The prefix ends in a space and what() starts with "assertion", so the two join into one line
    // such as: precondition assertion "x > 0" failed.
    std::cerr << prefix << failure.what() << std::endl;
  } catch (...) {
    std::cerr << prefix << "threw following exception:" << std::endl
              << current_exception_diagnostic_information();
    std::cerr.flush();
  }
  // Both catch branches end up here, which keeps the [[noreturn]] promise.
  std::terminate();
}

// Small enough to live inside the wrapper: filling a slot allocates nothing.
struct default_handler {
  const char* prefix;
  void operator()() const { report_and_terminate(prefix); }
  // The slots that take a `from` need this overload; the report is the same wherever the failure
  // came from.
  void operator()(from) const { report_and_terminate(prefix); }
};

// Indexed by the value of slot_id, so the order must follow the enumerators: slot_id::old is 4 and
// picks "old copy ".
const char* const prefixes[] = {"check ",    "precondition ",    "postcondition ", "except ",
                                "old copy ", "entry invariant ", "exit invariant "};

// Each Id instantiates its own function and so its own static slot. The language makes the first
// call build it exactly once, even when several threads arrive together, so a slot has its default
// handler before a setter or a call can reach it.
template <slot_id Id>
slot<from_failure>& make_from_slot() {
  // The mutex can be neither copied nor moved, so the slot is built in place, with {} for the
  // mutex.
  static slot<from_failure> s{{}, from_failure(default_handler{prefixes[static_cast<int>(Id)]})};
  return s;
}

}  // namespace

slot<check_failure>& check_slot() {
  static slot<check_failure> s{{}, check_failure(default_handler{prefixes[0]})};
  return s;
}

// The run-time id is mapped to a template argument by the switch. exit_inv leaves it through the
// break and gets the final return; check would end there too, which is why callers must not pass
// it.
slot<from_failure>& from_slot(slot_id id) {
  switch (id) {
    case slot_id::pre:
      return make_from_slot<slot_id::pre>();
    case slot_id::post:
      return make_from_slot<slot_id::post>();
    case slot_id::except:
      return make_from_slot<slot_id::except>();
    case slot_id::old:
      return make_from_slot<slot_id::old>();
    case slot_id::entry_inv:
      return make_from_slot<slot_id::entry_inv>();
    case slot_id::exit_inv:
    case slot_id::check:
      break;
  }
  return make_from_slot<slot_id::exit_inv>();
}

mutex& slot_mutex(slot_id id) { return id == slot_id::check ? check_slot().lock : from_slot(id).lock; }

namespace {

// Returns the caller's own object, not the stored copy, so the result lives no longer than the
// argument.
template <class Handler>
const Handler& set_locked(slot<Handler>& s, const Handler& h) {
  lock_guard guard(s.lock);
  s.handler = h;
  return h;
}
// Takes no lock: the caller must make sure that no other thread uses this slot's handler
// meanwhile.
template <class Handler>
const Handler& set_unlocked(slot<Handler>& s, const Handler& h) {
  s.handler = h;
  return h;
}
// The result is copied before the guard is destroyed, so a concurrent locked setter cannot change
// the handler halfway through the copy.
template <class Handler>
Handler get_locked(slot<Handler>& s) {
  lock_guard guard(s.lock);
  return s.handler;
}
template <class Handler>
Handler get_unlocked(slot<Handler>& s) {
  return s.handler;
}

}  // namespace
}  // namespace detail

namespace exception_ {

const check_failure& set_check_failure_locked(const check_failure& h) {
  return detail::set_locked(detail::check_slot(), h);
}
const check_failure& set_check_failure_unlocked(const check_failure& h) {
  return detail::set_unlocked(detail::check_slot(), h);
}
check_failure get_check_failure_locked() { return detail::get_locked(detail::check_slot()); }
check_failure get_check_failure_unlocked() { return detail::get_unlocked(detail::check_slot()); }
// The handler runs with the slot's mutex held, so locked calls are serialised and the handler
// cannot be replaced by a locked setter while it runs. A handler must not use the locked functions
// of its own slot, since the mutex is not recursive. If it throws, the guard still releases the
// mutex.
void check_failure_locked() {
  detail::slot<check_failure>& s = detail::check_slot();
  detail::lock_guard guard(s.lock);
  s.handler();
}
void check_failure_unlocked() { detail::check_slot().handler(); }

// The six functions of a slot that takes a `from`.
#define ZORVIC_CONTRACT_FROM_SLOT(X)                                       \
  const from_failure& set_##X##_failure_locked(const from_failure& h) {    \
    return detail::set_locked(detail::from_slot(detail::slot_id::X), h);   \
  }                                                                        \
  const from_failure& set_##X##_failure_unlocked(const from_failure& h) {  \
    return detail::set_unlocked(detail::from_slot(detail::slot_id::X), h); \
  }                                                                        \
  from_failure get_##X##_failure_locked() {                                \
    return detail::get_locked(detail::from_slot(detail::slot_id::X));      \
  }                                                                        \
  from_failure get_##X##_failure_unlocked() {                              \
    return detail::get_unlocked(detail::from_slot(detail::slot_id::X));    \
  }                                                                        \
  void X##_failure_locked(from where) {                                    \
    detail::slot<from_failure>& s = detail::from_slot(detail::slot_id::X); \
    detail::lock_guard guard(s.lock);                                      \
    s.handler(where);                                                      \
  }                                                                        \
  void X##_failure_unlocked(from where) { detail::from_slot(detail::slot_id::X).handler(where); }

// The argument is both a slot_id enumerator and a part of the function names: pre yields
// set_pre_failure_locked, get_pre_failure_locked, pre_failure_locked and their unlocked forms.
ZORVIC_CONTRACT_FROM_SLOT(pre)
ZORVIC_CONTRACT_FROM_SLOT(post)
ZORVIC_CONTRACT_FROM_SLOT(except)
ZORVIC_CONTRACT_FROM_SLOT(old)
ZORVIC_CONTRACT_FROM_SLOT(entry_inv)
ZORVIC_CONTRACT_FROM_SLOT(exit_inv)

#undef ZORVIC_CONTRACT_FROM_SLOT

}  // namespace exception_

// The two mutexes are taken one after the other, not together, so another thread may briefly find
// the new entry handler beside the old exit handler.
const from_failure& set_invariant_failure(const from_failure& handler) {
  exception_::set_entry_inv_failure_locked(handler);
  exception_::set_exit_inv_failure_locked(handler);
  return handler;
}

}  // namespace contract
}  // namespace zorvic
