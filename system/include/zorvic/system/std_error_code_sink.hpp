// Hands a std::error_code to an operation that reports into a zorvic error_code&:
//
//   std::error_code ec;
//   auto t = zorvic::chrono::steady_clock::now(zorvic::system::into(ec));
//   if (ec) ...  // the operation's failure, or cleared on success
//
// The sink lives until the end of the full expression; it then stores what the operation
// reported into the std code (converted as error_code converts to std::error_code). When an
// exception leaves the expression the std code is left as it was.
#ifndef ZORVIC_SYSTEM_STD_ERROR_CODE_SINK_HPP
#define ZORVIC_SYSTEM_STD_ERROR_CODE_SINK_HPP

#include <exception>
#include <system_error>

#include "zorvic/system/error_code.hpp"

namespace zorvic {
namespace system {

class std_error_code_sink {
 public:
  explicit std_error_code_sink(std::error_code& target) noexcept
      : target_(&target), exceptions_(std::uncaught_exceptions()) {}
  std_error_code_sink(const std_error_code_sink&) = delete;
  std_error_code_sink& operator=(const std_error_code_sink&) = delete;
  ~std_error_code_sink() {
    if (std::uncaught_exceptions() == exceptions_) *target_ = code_;
  }

  // The code the operation reports into; a real code, never the throw-on-error sentinel.
  operator error_code&() noexcept { return code_; }

 private:
  std::error_code* target_;
  int exceptions_;  // in flight when the sink was made
  error_code code_;
};

// Returned by value: C++17 builds the sink in place, so it needs no copy.
inline std_error_code_sink into(std::error_code& target) noexcept { return std_error_code_sink(target); }

}  // namespace system
}  // namespace zorvic

#endif  // ZORVIC_SYSTEM_STD_ERROR_CODE_SINK_HPP
