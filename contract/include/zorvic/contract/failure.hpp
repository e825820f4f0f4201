// The seven failure handlers of contract checking, process-wide and replaceable.
//
// Each slot X of {check, pre, post, except, old, entry_inv, exit_inv} has six functions in
// zorvic::contract::exception_:
//   set_X_failure_locked(h)   the slot becomes a copy of h, under the slot's mutex; returns h
//   get_X_failure_locked()    a copy of the slot, under the slot's mutex
//   X_failure_locked(where)   calls the slot's handler under the slot's mutex (check takes no
//                             argument); the mutex is released when the handler returns or throws
// and the same three with the suffix _unlocked, which take no lock (for callers that provide
// their own exclusion). Distinct slots have distinct mutexes; they are not recursive, so a handler
// must not call a locked function of its own slot. Calling a slot that holds an empty wrapper
// throws zorvic::bad_function_call.
//
// Until a setter replaces it, a slot holds the default handler: it rethrows the exception being
// handled and writes to std::cerr the slot's prefix ("check ", "precondition ", "postcondition ",
// "except ", "old copy ", "entry invariant ", "exit invariant ") followed, for an
// assertion_failure, by its what() text and an end of line; for any other exception by
// "threw following exception:", an end of line and zorvic::current_exception_diagnostic_information().
// Then it calls std::terminate.
//
//   zorvic::contract::exception_::set_pre_failure_locked([](zorvic::contract::from) { throw; });
#ifndef ZORVIC_CONTRACT_FAILURE_HPP
#define ZORVIC_CONTRACT_FAILURE_HPP

#include "zorvic/contract/config.hpp"
#include "zorvic/contract/from.hpp"
#include "zorvic/function.hpp"

namespace zorvic {
namespace contract {

using check_failure = ::zorvic::function<void()>;
using from_failure = ::zorvic::function<void(from)>;

namespace exception_ {

ZORVIC_CONTRACT_DECL const check_failure& set_check_failure_locked(const check_failure& handler);
ZORVIC_CONTRACT_DECL const check_failure& set_check_failure_unlocked(const check_failure& handler);
ZORVIC_CONTRACT_DECL check_failure get_check_failure_locked();
ZORVIC_CONTRACT_DECL check_failure get_check_failure_unlocked();
ZORVIC_CONTRACT_DECL void check_failure_locked();
ZORVIC_CONTRACT_DECL void check_failure_unlocked();

ZORVIC_CONTRACT_DECL const from_failure& set_pre_failure_locked(const from_failure& handler);
ZORVIC_CONTRACT_DECL const from_failure& set_pre_failure_unlocked(const from_failure& handler);
ZORVIC_CONTRACT_DECL from_failure get_pre_failure_locked();
ZORVIC_CONTRACT_DECL from_failure get_pre_failure_unlocked();
ZORVIC_CONTRACT_DECL void pre_failure_locked(from where);
ZORVIC_CONTRACT_DECL void pre_failure_unlocked(from where);

ZORVIC_CONTRACT_DECL const from_failure& set_post_failure_locked(const from_failure& handler);
ZORVIC_CONTRACT_DECL const from_failure& set_post_failure_unlocked(const from_failure& handler);
ZORVIC_CONTRACT_DECL from_failure get_post_failure_locked();
ZORVIC_CONTRACT_DECL from_failure get_post_failure_unlocked();
ZORVIC_CONTRACT_DECL void post_failure_locked(from where);
ZORVIC_CONTRACT_DECL void post_failure_unlocked(from where);

ZORVIC_CONTRACT_DECL const from_failure& set_except_failure_locked(const from_failure& handler);
ZORVIC_CONTRACT_DECL const from_failure& set_except_failure_unlocked(const from_failure& handler);
ZORVIC_CONTRACT_DECL from_failure get_except_failure_locked();
ZORVIC_CONTRACT_DECL from_failure get_except_failure_unlocked();
ZORVIC_CONTRACT_DECL void except_failure_locked(from where);
ZORVIC_CONTRACT_DECL void except_failure_unlocked(from where);

ZORVIC_CONTRACT_DECL const from_failure& set_old_failure_locked(const from_failure& handler);
ZORVIC_CONTRACT_DECL const from_failure& set_old_failure_unlocked(const from_failure& handler);
ZORVIC_CONTRACT_DECL from_failure get_old_failure_locked();
ZORVIC_CONTRACT_DECL from_failure get_old_failure_unlocked();
ZORVIC_CONTRACT_DECL void old_failure_locked(from where);
ZORVIC_CONTRACT_DECL void old_failure_unlocked(from where);

ZORVIC_CONTRACT_DECL const from_failure& set_entry_inv_failure_locked(const from_failure& handler);
ZORVIC_CONTRACT_DECL const from_failure& set_entry_inv_failure_unlocked(const from_failure& handler);
ZORVIC_CONTRACT_DECL from_failure get_entry_inv_failure_locked();
ZORVIC_CONTRACT_DECL from_failure get_entry_inv_failure_unlocked();
ZORVIC_CONTRACT_DECL void entry_inv_failure_locked(from where);
ZORVIC_CONTRACT_DECL void entry_inv_failure_unlocked(from where);

ZORVIC_CONTRACT_DECL const from_failure& set_exit_inv_failure_locked(const from_failure& handler);
ZORVIC_CONTRACT_DECL const from_failure& set_exit_inv_failure_unlocked(const from_failure& handler);
ZORVIC_CONTRACT_DECL from_failure get_exit_inv_failure_locked();
ZORVIC_CONTRACT_DECL from_failure get_exit_inv_failure_unlocked();
ZORVIC_CONTRACT_DECL void exit_inv_failure_locked(from where);
ZORVIC_CONTRACT_DECL void exit_inv_failure_unlocked(from where);

}  // namespace exception_

// Sets both invariant slots (entry, then exit) through their locked setters; returns `handler`.
ZORVIC_CONTRACT_DECL const from_failure& set_invariant_failure(const from_failure& handler);

}  // namespace contract
}  // namespace zorvic

#endif  // ZORVIC_CONTRACT_FAILURE_HPP
