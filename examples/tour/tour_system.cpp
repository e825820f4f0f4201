// Error codes: categories, codes, conditions, the exception and the throw-or-store convention.
#include <cerrno>
#include <iostream>

#include "zorvic/system/error_code.hpp"
#include "zorvic/system/std_error_code_sink.hpp"
#include "zorvic/system/system_error.hpp"
#include "zorvic/system/throw_on_error.hpp"

namespace {

// An operation in the collection's convention.
int open_config(bool fail, zorvic::system::error_code& ec) {
  if (fail) {
    // Stores the failure in ec, or throws if the caller passed throw_on_error(); the return below
    // is reached only when it was stored.
    ZORVIC_REPORT_FAILURE(ec, ENOENT, zorvic::system::system_category(), "tour::open_config");
    return -1;
  }
  // Clears ec, so a failure left from an earlier call does not outlive a success.
  zorvic::system::detail::report_success(ec);
  return 3;
}

}  // namespace

void tour_system() {
  using namespace zorvic::system;
  error_code ec(EACCES, system_category());
  std::cout << "code " << ec << ": \"" << ec.message() << "\"\n";
  // The code holds the system's own value; the condition is its portable counterpart, which is
  // what the comparison with std::errc relies on.
  const error_condition cond = ec.default_error_condition();
  std::cout << "its condition: " << cond.category().name() << ':' << cond.value()
            << (ec == std::errc::permission_denied ? " (permission denied)" : "") << '\n';

  open_config(true, ec);
  std::cout << "stored failure: " << ec << '\n';
  open_config(false, ec);
  std::cout << "cleared on success: " << ec << (ec ? " (failed)" : " (ok)") << '\n';
  try {
    // Same function, other error policy: the sink passed as ec turns the ENOENT report into a
    // system_error.
    open_config(true, zorvic::throw_on_error());
  } catch (const system_error& e) {
    std::cout << "thrown: " << e.what() << '\n';
  }
  const std::error_code std_ec = error_code(EINVAL, generic_category());
  std::cout << "as std::error_code: " << std_ec.category().name() << ':' << std_ec.value()
            << ", and back: " << error_code(std_ec) << '\n';
  std::error_code receiver;
  // The adapter lives until the end of this statement, and the failure is in receiver by the next
  // one.
  open_config(true, into(receiver));
  std::cout << "a std::error_code given to the operation: " << receiver.category().name() << ':'
            << receiver.value() << '\n';
}
