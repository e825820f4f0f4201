// The exceptions of contract checking: `exception`, the common base one catch clause can take;
// `assertion_failure`, thrown by a failed condition and printed by the default failure handlers;
// `bad_virtual_result_cast`, thrown when an overriding function's result cannot be converted.
#ifndef ZORVIC_CONTRACT_EXCEPTION_HPP
#define ZORVIC_CONTRACT_EXCEPTION_HPP

#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>

#include "zorvic/contract/config.hpp"

namespace zorvic {
namespace contract {

// The base of the library's exceptions; it holds nothing, so copying copies nothing.
class ZORVIC_CONTRACT_DECL exception {
 public:
  exception();
  exception(const exception& other);
  exception& operator=(const exception& other);
  virtual ~exception();
};

// A failed condition. `file` and `code` are stored as given, not copied: they must outlive the
// exception (string literals do). Unknown file or code is the empty text, an unknown line 0.
// A single text argument is the code (a default file argument would make that call ambiguous).
// what() is "assertion", then ` "code"` unless the code is empty, then " failed", then
// `: file "file"` unless the file is empty and, with a file and a line, ", line N".
class ZORVIC_CONTRACT_DECL assertion_failure : public std::exception, public exception {
 public:
  assertion_failure();  // file "", line 0, code ""
  assertion_failure(const char* file, std::uint32_t line, const char* code = "");
  explicit assertion_failure(const char* code);
  assertion_failure(const assertion_failure& other);
  assertion_failure& operator=(const assertion_failure& other);
  ~assertion_failure() override;

  const char* what() const noexcept override;
  const char* file() const;
  std::uint32_t line() const;
  const char* code() const;

 private:
  void init();

  const char* file_;
  std::uint32_t line_;
  const char* code_;
  std::string message_;
};

// An overriding function's result that cannot be converted to the overridden function's result
// type. Caught as std::bad_cast, what() still gives the full message:
// "incompatible contracted virtual function result type conversion from 'A' to 'B'".
class ZORVIC_CONTRACT_DECL bad_virtual_result_cast : public std::bad_cast, public exception {
 public:
  bad_virtual_result_cast(const char* from_type_name, const char* to_type_name);
  bad_virtual_result_cast(const bad_virtual_result_cast& other);
  bad_virtual_result_cast& operator=(const bad_virtual_result_cast& other);
  ~bad_virtual_result_cast() override;

  const char* what() const noexcept override;

 private:
  std::string message_;
};

}  // namespace contract
}  // namespace zorvic

#endif  // ZORVIC_CONTRACT_EXCEPTION_HPP
