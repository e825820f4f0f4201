// Coroutine errors: the category "coroutine" and its one value of its own, no_data (1), for an
// operation that needs a result the coroutine does not have.
#ifndef ZORVIC_COROUTINE_COROUTINE_ERROR_HPP
#define ZORVIC_COROUTINE_COROUTINE_ERROR_HPP

#include <system_error>
#include <type_traits>

#include "zorvic/coroutine/config.hpp"
#include "zorvic/system/error_code.hpp"
#include "zorvic/system/system_error.hpp"

namespace zorvic {
namespace coroutines {

enum class coroutine_errc { no_data = 1 };

// The single coroutine category of the process, created on first use.
ZORVIC_COROUTINE_DECL const system::error_category& coroutine_category() noexcept;

inline system::error_code make_error_code(coroutine_errc e) noexcept {
  return system::error_code(static_cast<int>(e), coroutine_category());
}
inline system::error_condition make_error_condition(coroutine_errc e) noexcept {
  return system::error_condition(static_cast<int>(e), coroutine_category());
}

// Thrown by the coroutine front ends, e.g. when a finished generator is asked for a value.
class coroutine_error : public system::system_error {
 public:
  explicit coroutine_error(const system::error_code& code) : system::system_error(code) {}
};

}  // namespace coroutines

// coroutine_errc values are codes of the coroutine category, for zorvic and std codes alike:
//   zorvic::system::error_code ec = coroutine_errc::no_data;
//   std::error_code sec = coroutine_errc::no_data;  // the coroutine category's bridge
template <>
struct system::is_error_code_enum<coroutines::coroutine_errc> : std::true_type {};

}  // namespace zorvic

template <>
struct std::is_error_code_enum<zorvic::coroutines::coroutine_errc> : std::true_type {};

#endif  // ZORVIC_COROUTINE_COROUTINE_ERROR_HPP
