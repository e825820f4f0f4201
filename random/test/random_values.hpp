// What every random_device test needs: the default provider's name and the look of good values.
#ifndef ZORVIC_RANDOM_TEST_RANDOM_VALUES_HPP
#define ZORVIC_RANDOM_TEST_RANDOM_VALUES_HPP

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zorvic/random/random_device.hpp"
#include "zorvic/system/system_error.hpp"

namespace random_test {

inline const std::string default_name = "Microsoft Base Cryptographic Provider v1.0";

// A second provider of the platform, for tests that open two kinds at once.
extern const char* const other_provider;

// Values of a working provider: all bits vary, repeats are (practically) absent.
inline void expect_random_values(zorvic::random::random_device& rd) {
  unsigned int all_or = 0, all_and = ~0u;
  std::set<unsigned int> seen;
  for (int i = 0; i < 1000; ++i) {
    const unsigned int v = rd();
    all_or |= v;
    all_and &= v;
    seen.insert(v);
  }
  EXPECT_EQ(all_or, 0xFFFFFFFFu);
  EXPECT_EQ(all_and, 0u);
  EXPECT_GE(seen.size(), 998u);
}

// Opening `token` fails with `value` in the system category and the acquisition text; the
// provider's name in it ends at a NUL of the token.
inline void expect_refused(const std::string& token, int value) {
  SCOPED_TRACE(token);
  try {
    zorvic::random::random_device rd(token);
    ADD_FAILURE() << "opened";
  } catch (const zorvic::system::system_error& e) {
    EXPECT_EQ(&e.code().category(), &zorvic::system::system_category());
    EXPECT_EQ(e.code().value(), value);
    const std::string expected =
        "zorvic::random_device: Could not acquire CSP context Cryptographic Service Provider " +
        std::string(token.c_str()) + ": " + zorvic::system::system_category().message(value);
    EXPECT_EQ(std::string(e.what()), expected);
  }
}

}  // namespace random_test

#endif  // ZORVIC_RANDOM_TEST_RANDOM_VALUES_HPP
