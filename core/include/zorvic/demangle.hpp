// Readable type names: the platform's spelling of a type, from its mangled name.
#ifndef ZORVIC_DEMANGLE_HPP
#define ZORVIC_DEMANGLE_HPP

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#if defined(__GNUC__)
#  include <cxxabi.h>
#endif

namespace zorvic {

// Returns the demangled form of `mangled`, or `mangled` itself when it cannot be demangled.
inline std::string demangle(const char* mangled) {
  if (mangled == nullptr) return std::string();
#if defined(__GNUC__)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                              std::free);
  if (status == 0 && text) return std::string(text.get());
#endif
  return std::string(mangled);
}

inline std::string type_name(const std::type_info& type) { return demangle(type.name()); }

}  // namespace zorvic

#endif  // ZORVIC_DEMANGLE_HPP
