// Contracts of a function: preconditions, old-value copies, postconditions and exception
// guarantees, each a callable that throws (ZORVIC_CONTRACT_EXPECT) when its condition fails.
//
//   void push(std::vector<int>& v, int x) {
//     zorvic::contract::old_ptr<std::size_t> old_size;
//     zorvic::contract::check c = zorvic::contract::function()
//         .precondition([&] { ZORVIC_CONTRACT_EXPECT(v.size() < v.max_size()); })
//         .old([&] { old_size = ZORVIC_CONTRACT_OLDOF(v.size()); })
//         .postcondition([&] { ZORVIC_CONTRACT_EXPECT(v.size() == *old_size + 1); })
//         .except([&] { ZORVIC_CONTRACT_EXPECT(v.size() == *old_size); });
//     v.push_back(x);
//   }
//
// Building the check runs the precondition, then the old copies; the check's destruction runs
// the postcondition when the body returned, or the exception guarantee when an exception leaves
// the body. What one of them throws is handed, while being handled, to the pre, old, post or
// except failure handler with the `from` given (from_free_function for function()). A handler
// that throws at entry makes the exception leave the function before its body; one that throws
// from the postcondition makes it leave the function afterwards; one that throws while an
// exception is already leaving ends the process (std::terminate). When another contract is being
// checked (detail::checking::already()) nothing is checked and no old value is copied.
#ifndef ZORVIC_CONTRACT_FUNCTION_HPP
#define ZORVIC_CONTRACT_FUNCTION_HPP

#include <exception>
#include <utility>

#include "zorvic/contract/assert.hpp"
#include "zorvic/contract/checking.hpp"
#include "zorvic/contract/failure.hpp"
#include "zorvic/contract/from.hpp"
#include "zorvic/contract/old.hpp"
#include "zorvic/function.hpp"

namespace zorvic {
namespace contract {

class check;

// The contract of one call, as it is being written.
class specify {
 public:
  explicit specify(from where) noexcept : where_(where) {}

  template <class F>
  specify&& precondition(F&& f) && {
    pre_ = std::forward<F>(f);
    return std::move(*this);
  }
  template <class F>
  specify&& old(F&& f) && {
    old_ = std::forward<F>(f);
    return std::move(*this);
  }
  template <class F>
  specify&& postcondition(F&& f) && {
    post_ = std::forward<F>(f);
    return std::move(*this);
  }
  template <class F>
  specify&& except(F&& f) && {
    except_ = std::forward<F>(f);
    return std::move(*this);
  }

 private:
  friend class check;
  from where_;
  ::zorvic::function<void()> pre_, old_, post_, except_;
};

// Runs the entry conditions when made and the exit conditions when destroyed.
class check {
 public:
  check(specify&& s) : s_(std::move(s)), checked_(!detail::checking::already()) {  // NOLINT
    if (!checked_) return;
    run(s_.pre_, &exception_::pre_failure_locked);
    run(s_.old_, &exception_::old_failure_locked);
  }
  check(const check&) = delete;
  check& operator=(const check&) = delete;

  ~check() noexcept(false) {
    if (!checked_) return;
    if (std::uncaught_exceptions() > uncaught_) {
      run(s_.except_, &exception_::except_failure_locked);
    } else {
      run(s_.post_, &exception_::post_failure_locked);
    }
  }

 private:
  void run(const ::zorvic::function<void()>& condition, void (*failed)(from)) {
    if (!condition) return;
    try {
      detail::checking guard;
      condition();
    } catch (...) {
      failed(s_.where_);
    }
  }

  specify s_;
  bool checked_;
  int uncaught_ = std::uncaught_exceptions();
};

// The contract of a free function.
inline specify function() noexcept { return specify(from_free_function); }

}  // namespace contract
}  // namespace zorvic

#endif  // ZORVIC_CONTRACT_FUNCTION_HPP
