// Conditions in user code.
//
// ZORVIC_CONTRACT_ASSERT(cond): a plain check in a function body. When `cond` is false it throws
// assertion_failure(__FILE__, __LINE__, "cond") and hands it, while it is being handled, to the
// check failure handler (whose default prints "check assertion ... failed: ..." and terminates).
// Nothing is evaluated while another contract is being checked (detail::checking::already()).
//
// ZORVIC_CONTRACT_EXPECT(cond): a condition inside a precondition, postcondition, exception
// guarantee or old-copy function given to zorvic::contract::function(): it only throws the
// assertion_failure; the contract routes it to the matching handler.
#ifndef ZORVIC_CONTRACT_ASSERT_HPP
#define ZORVIC_CONTRACT_ASSERT_HPP

#include "zorvic/contract/checking.hpp"
#include "zorvic/contract/exception.hpp"
#include "zorvic/contract/failure.hpp"

namespace zorvic {
namespace contract {
namespace detail {

// Evaluates cond() under the checking guard; a false result or an exception from it goes to the
// check handler.
template <class Condition>
void check_assertion(const char* file, std::uint32_t line, const char* code, Condition&& cond) {
  if (checking::already()) return;
  try {
    bool holds;
    {
      checking guard;
      holds = static_cast<bool>(cond());
    }
    if (!holds) throw assertion_failure(file, line, code);
  } catch (...) {
    exception_::check_failure_locked();
  }
}

}  // namespace detail
}  // namespace contract
}  // namespace zorvic

#define ZORVIC_CONTRACT_ASSERT(cond)                                                                 \
  ::zorvic::contract::detail::check_assertion(__FILE__, static_cast<std::uint32_t>(__LINE__), #cond, \
                                              [&]() -> bool { return static_cast<bool>(cond); })

#define ZORVIC_CONTRACT_EXPECT(cond)                                                                      \
  do {                                                                                                    \
    if (!(cond))                                                                                          \
      throw ::zorvic::contract::assertion_failure(__FILE__, static_cast<std::uint32_t>(__LINE__), #cond); \
  } while (false)

#endif  // ZORVIC_CONTRACT_ASSERT_HPP
