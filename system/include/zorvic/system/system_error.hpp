// system_error: the runtime-error exception that carries an error_code. Its what() text is the
// what-argument, ": " and the code's message (no ": " after an empty what-argument), built on the
// first call and kept.
#ifndef ZORVIC_SYSTEM_SYSTEM_ERROR_HPP
#define ZORVIC_SYSTEM_SYSTEM_ERROR_HPP

#include <stdexcept>
#include <string>

#include "zorvic/system/config.hpp"
#include "zorvic/system/error_code.hpp"

namespace zorvic {
namespace system {

class ZORVIC_SYSTEM_DECL system_error : public std::runtime_error {
 public:
  system_error(const error_code& code, const char* what_arg) : std::runtime_error(what_arg), code_(code) {}
  system_error(const error_code& code, const std::string& what_arg)
      : std::runtime_error(what_arg), code_(code) {}
  explicit system_error(const error_code& code) : system_error(code, "") {}
  system_error(int value, const error_category& category, const char* what_arg)
      : system_error(error_code(value, category), what_arg) {}
  system_error(int value, const error_category& category, const std::string& what_arg)
      : system_error(error_code(value, category), what_arg) {}
  system_error(int value, const error_category& category) : system_error(error_code(value, category), "") {}

  system_error(const system_error&) = default;
  system_error& operator=(const system_error&) = default;
  ~system_error() override = default;

  const error_code& code() const noexcept { return code_; }

  // Never throws: when building the text fails, the bare what-argument is returned.
  const char* what() const noexcept override {
    if (!what_.empty()) return what_.c_str();
    try {
      std::string text = std::runtime_error::what();
      if (!text.empty()) text += ": ";
      text += code_.message();
      what_ = std::move(text);
      return what_.c_str();
    } catch (...) {
      return std::runtime_error::what();
    }
  }

 private:
  error_code code_;
  mutable std::string what_;  // the full text once what() has built it
};

}  // namespace system
}  // namespace zorvic

#endif  // ZORVIC_SYSTEM_SYSTEM_ERROR_HPP
