/*
 * Builds a system_error from ENOENT and exits with 0 only if its default condition is the generic
 * ENOENT.
 */
#include <cerrno>
#include <iostream>

#include "zorvic/system/system_error.hpp"

int main() {
  const zorvic::system::system_error e(ENOENT, zorvic::system::system_category(), "consumer");
  std::cout << e.what() << '\n';
  return e.code().default_error_condition() ==
                 zorvic::system::error_condition(ENOENT, zorvic::system::generic_category())
             ? 0
             : 1;
}
