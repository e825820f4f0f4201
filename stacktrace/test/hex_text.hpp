// An address as the trace text shows one alone: "0x" and upper-case hexadecimal, two digits per
// byte of an address.
#ifndef ZORVIC_STACKTRACE_TEST_HEX_TEXT_HPP
#define ZORVIC_STACKTRACE_TEST_HEX_TEXT_HPP

#include <cstdint>
#include <string>

namespace zorvic_test_text {

inline std::string hex_of(std::uintptr_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 8 * static_cast<int>(sizeof(void*)) - 4; shift >= 0; shift -= 4)
    text += digits[(value >> shift) & 0xF];
  return text;
}

}  // namespace zorvic_test_text

#endif  // ZORVIC_STACKTRACE_TEST_HEX_TEXT_HPP
