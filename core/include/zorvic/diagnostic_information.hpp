// The diagnostic text of an exception: where it was thrown, its dynamic type, its what() text and
// its attached error information, one item per line.
//
//   try { ... } catch (...) { std::cerr << zorvic::current_exception_diagnostic_information(); }
#ifndef ZORVIC_DIAGNOSTIC_INFORMATION_HPP
#define ZORVIC_DIAGNOSTIC_INFORMATION_HPP

#include <exception>
#include <string>
#include <typeinfo>

#include "zorvic/demangle.hpp"
#include "zorvic/exception.hpp"

namespace zorvic {
namespace detail {

// Renders the text for an exception seen as `se` (may be null) and `ze` (may be null), whose
// dynamic type is `dynamic_type`.
inline std::string diagnostic_text(const std::exception* se, const exception* ze,
                                   const std::type_info& dynamic_type) {
  if (se == nullptr && ze == nullptr) return "No diagnostic information available.";
  const char* what = se ? se->what() : nullptr;
  const error_info_container* info = ze ? ze->error_info_entries() : nullptr;
  // what() that returns the very text the attached information assembled is the whole result.
  if (what != nullptr && info != nullptr && what == info->diagnostic_text()) return what;

  std::string text;
  if (ze != nullptr) {
    const char* function = ze->throw_function() ? ze->throw_function() : "(unknown)";
    if (ze->throw_file() != nullptr) {
      text += ze->throw_file();
      if (ze->throw_line() >= 0) {
        text += '(';
        text += std::to_string(ze->throw_line());
        text += "): ";
      }
      text += "Throw in function ";
      text += function;
      text += '\n';
    } else if (ze->throw_line() >= 0 || ze->throw_function() != nullptr) {
      text += "Throw in function ";
      text += function;
      text += '\n';
    } else {
      text += "Throw location unknown (consider using ZORVIC_THROW_EXCEPTION)\n";
    }
  }
  text += "Dynamic exception type: ";
  text += type_name(dynamic_type);
  text += '\n';
  if (se != nullptr) {
    text += "std::exception::what: ";
    text += what;
    text += '\n';
  }
  if (info != nullptr) text += info->diagnostic_text();
  return text;
}

}  // namespace detail

// The diagnostic text of the exception held by `p` ("" for a null pointer).
inline std::string diagnostic_information(const std::exception_ptr& p) {
  if (!p) return std::string();
  try {
    std::rethrow_exception(p);
  } catch (const exception& ze) {
    return detail::diagnostic_text(dynamic_cast<const std::exception*>(&ze), &ze, typeid(ze));
  } catch (const std::exception& se) {
    return detail::diagnostic_text(&se, dynamic_cast<const exception*>(&se), typeid(se));
  } catch (...) {
    return detail::diagnostic_text(nullptr, nullptr, typeid(void));
  }
}

// The diagnostic text of the exception being handled ("" when there is none).
inline std::string current_exception_diagnostic_information() {
  return diagnostic_information(std::current_exception());
}

// The diagnostic text of an exception object at hand.
template <class E>
std::string diagnostic_information(const E& e) {
  const std::exception* se = nullptr;
  const exception* ze = nullptr;
  if constexpr (std::is_base_of<std::exception, E>::value) {
    se = &e;
  } else if constexpr (std::is_polymorphic<E>::value) {
    se = dynamic_cast<const std::exception*>(&e);
  }
  if constexpr (std::is_base_of<exception, E>::value) {
    ze = &e;
  } else if constexpr (std::is_polymorphic<E>::value) {
    ze = dynamic_cast<const exception*>(&e);
  }
  return detail::diagnostic_text(se, ze, typeid(e));
}

}  // namespace zorvic

#endif  // ZORVIC_DIAGNOSTIC_INFORMATION_HPP
