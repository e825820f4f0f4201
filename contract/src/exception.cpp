// The contract exceptions and their messages.
#include "zorvic/contract/exception.hpp"

#include <string>

namespace zorvic {
namespace contract {

exception::exception() = default;
exception::exception(const exception&) = default;
exception& exception::operator=(const exception&) = default;
exception::~exception() = default;

// Passes empty strings rather than nulls because init() reads the first character of both; what()
// is then "assertion failed".
assertion_failure::assertion_failure() : assertion_failure("", 0, "") {}

// Keeps both pointers as given, so file and code must be non-null and must outlive this object and
// its copies; string literals do. The text is built once, here, and what() only hands it out.
assertion_failure::assertion_failure(const char* file, std::uint32_t line, const char* code)
    : file_(file), line_(line), code_(code) {
  init();
}

assertion_failure::assertion_failure(const char* code) : file_(""), line_(0), code_(code) { init(); }

assertion_failure::assertion_failure(const assertion_failure& other) = default;
assertion_failure& assertion_failure::operator=(const assertion_failure& other) = default;
assertion_failure::~assertion_failure() = default;

// Points into message_, so the result is good until this object is assigned to or destroyed.
const char* assertion_failure::what() const noexcept { return message_.c_str(); }
const char* assertion_failure::file() const { return file_; }
std::uint32_t assertion_failure::line() const { return line_; }
const char* assertion_failure::code() const { return code_; }

// "assertion", the code in quotation marks unless it is empty, " failed", and the file in
// quotation marks unless it is empty, followed by the line when it is known.
void assertion_failure::init() {
  message_ = "assertion";
  if (code_[0] != '\0') {
    message_ += " \"";
    message_ += code_;
    message_ += '"';
  }
  message_ += " failed";
  if (file_[0] != '\0') {
    message_ += ": file \"";
    message_ += file_;
    message_ += '"';
    if (line_ != 0) {
      message_ += ", line ";
      message_ += std::to_string(line_);
    }
  }
}

// Copies both names into the message, so they need to live only for this call; neither may be
// null.
bad_virtual_result_cast::bad_virtual_result_cast(const char* from_type_name, const char* to_type_name)
    : message_(std::string("incompatible contracted virtual function result type conversion from '") +
               from_type_name + "' to '" + to_type_name + "'") {}

bad_virtual_result_cast::bad_virtual_result_cast(const bad_virtual_result_cast& other) = default;
bad_virtual_result_cast& bad_virtual_result_cast::operator=(const bad_virtual_result_cast& other) = default;
bad_virtual_result_cast::~bad_virtual_result_cast() = default;

const char* bad_virtual_result_cast::what() const noexcept { return message_.c_str(); }

}  // namespace contract
}  // namespace zorvic
