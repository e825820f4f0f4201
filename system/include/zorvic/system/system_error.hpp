// system_error: the runtime-error exception that carries an error_code. Its what() text is the
// what-argument, ": " and the code's message (no ": " after an empty what-argument), built on the
// first call and kept.
//
// One exception object may reach several threads (a std::shared_future holding it, one
// exception_ptr rethrown in two threads), so what() may run in several threads at once: every
// caller gets the same text at the same address, and none of them frees a text another holds.
#ifndef ZORVIC_SYSTEM_SYSTEM_ERROR_HPP
#define ZORVIC_SYSTEM_SYSTEM_ERROR_HPP

#include <atomic>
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

  // Copies keep the text already built; a copy that cannot allocate it builds it again later.
  system_error(const system_error& other) noexcept
      : std::runtime_error(other), code_(other.code_), what_(copy_text(other)) {}
  system_error& operator=(const system_error& other) noexcept {
    if (this != &other) {
      std::runtime_error::operator=(other);
      code_ = other.code_;
      delete what_.exchange(copy_text(other), std::memory_order_acq_rel);
    }
    return *this;
  }
  ~system_error() override { delete what_.load(std::memory_order_relaxed); }

  const error_code& code() const noexcept { return code_; }

  // Never throws: when building the text fails, the bare what-argument is returned.
  const char* what() const noexcept override {
    if (const std::string* text = what_.load(std::memory_order_acquire)) return text->c_str();
    return build_what();
  }

 private:
  // Builds the text and publishes it unless another thread was first; the text published first
  // is the one every caller gets, the loser's copy is freed before anyone could see it.
  const char* build_what() const noexcept {
    std::string* fresh = nullptr;
    try {
      std::string text = std::runtime_error::what();
      if (!text.empty()) text += ": ";
      text += code_.message();
      fresh = new std::string(std::move(text));
    } catch (...) {
      return std::runtime_error::what();
    }
    const std::string* published = nullptr;
    if (what_.compare_exchange_strong(published, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
      return fresh->c_str();
    delete fresh;
    return published->c_str();
  }

  static const std::string* copy_text(const system_error& other) noexcept {
    const std::string* text = other.what_.load(std::memory_order_acquire);
    if (text == nullptr) return nullptr;
    try {
      return new std::string(*text);
    } catch (...) {
      return nullptr;
    }
  }

  error_code code_;
  // Null until what() has built the full text; once set it never changes (assignment aside) and
  // is owned by this object.
  mutable std::atomic<const std::string*> what_{nullptr};
};

}  // namespace system
}  // namespace zorvic

#endif  // ZORVIC_SYSTEM_SYSTEM_ERROR_HPP
