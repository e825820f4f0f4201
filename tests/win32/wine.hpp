// Whether the test runs under Wine rather than Windows: Wine's ntdll exports wine_get_version.
// For the few tests whose subject Wine does not reproduce; they skip with the reason printed.
#ifndef ZORVIC_TESTS_WIN32_WINE_HPP
#define ZORVIC_TESTS_WIN32_WINE_HPP

#include <windows.h>

namespace zorvic_test {

inline bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace zorvic_test

#endif  // ZORVIC_TESTS_WIN32_WINE_HPP
