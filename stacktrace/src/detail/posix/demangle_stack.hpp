// The stack the C++ runtime's demangler needs for one name.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_DEMANGLE_STACK_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_DEMANGLE_STACK_HPP

#include <cstddef>

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

// The demangler keeps its whole parse on the stack, in arrays sized by the mangled name (two
// components and one substitution slot per character), and prints recursing once per component
// it descends into, so its need grows with the name. Measured with GCC 12's libstdc++, names of
// 10 to 1000 characters in four shapes (the stack tests): at most 345 bytes a character on
// x86_64 and 221 on i386 (a name of 1000 characters listing parameters: 338 KiB and 216 KiB),
// beyond about 3 KiB of its own frames. The figures keep a margin above both.
constexpr std::size_t demangle_stack_fixed = 4 * 1024;
constexpr std::size_t demangle_stack_per_char = 32 * sizeof(void*) + 128;

constexpr std::size_t demangle_stack(std::size_t mangled_length) noexcept {
  return demangle_stack_fixed + demangle_stack_per_char * mangled_length;
}

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_DEMANGLE_STACK_HPP
