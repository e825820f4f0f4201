// The throw-or-store convention. An operation that can fail takes `error_code& ec` last:
//   - on success it clears `ec` (value 0, system category), unless `ec` is the sentinel;
//   - on failure with the sentinel it throws system_error(value, category, what-argument);
//   - on failure otherwise it stores the value and category into `ec` and returns its neutral result.
// The sentinel, returned by throw_on_error(), is never read or written: it is recognised by its
// address, 8, which every library compares in its own code (so the number is shared interface).
//
//   auto t = zorvic::chrono::steady_clock::now(zorvic::throw_on_error());  // throws on failure
//   zorvic::system::error_code ec;
//   auto u = zorvic::chrono::steady_clock::now(ec);                         // stores on failure
#ifndef ZORVIC_SYSTEM_THROW_ON_ERROR_HPP
#define ZORVIC_SYSTEM_THROW_ON_ERROR_HPP

#include <cstdint>

#include "zorvic/system/error_code.hpp"
#include "zorvic/system/system_error.hpp"
#include "zorvic/throw_exception.hpp"

namespace zorvic {
namespace system {
namespace detail {

constexpr std::uintptr_t throw_on_error_address = 8;

inline bool is_throw_on_error(const error_code& ec) noexcept {
  return reinterpret_cast<std::uintptr_t>(&ec) == throw_on_error_address;
}

}  // namespace detail

// The sentinel reference that asks an operation to throw its failures.
inline error_code& throw_on_error() noexcept {
  return *reinterpret_cast<error_code*>(detail::throw_on_error_address);
}

namespace detail {

// Success: clears `ec` unless it is the sentinel.
inline void report_success(error_code& ec) noexcept {
  if (!is_throw_on_error(ec)) ec.clear();
}

// Failure: throws system_error(value, category, what) from `where` when `ec` is the sentinel,
// else stores the value and category into `ec`. ZORVIC_REPORT_FAILURE passes the caller's location.
inline void report_failure(error_code& ec, int value, const error_category& category, const char* what,
                           const source_location& where = source_location{}) {
  if (is_throw_on_error(ec)) throw_exception(system_error(value, category, what), where);
  ec.assign(value, category);
}

}  // namespace detail
}  // namespace system

using system::throw_on_error;

}  // namespace zorvic

#define ZORVIC_REPORT_FAILURE(ec, value, category, what) \
  ::zorvic::system::detail::report_failure((ec), (value), (category), (what), ZORVIC_SOURCE_LOCATION)

#endif  // ZORVIC_SYSTEM_THROW_ON_ERROR_HPP
