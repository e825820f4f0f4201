// A user's program on zorvic_random: the default provider's values and a refused provider.
#include <string>

#include "expect.h"
#include "zorvic/random/random_device.hpp"
#include "zorvic/system/system_error.hpp"

int main() {
  zorvic::random::random_device rd;
  EXPECT(rd.entropy() == 10.0);
  unsigned int all_or = 0, all_and = ~0u;
  for (int i = 0; i < 64; ++i) {
    const unsigned int v = rd();
    all_or |= v;
    all_and &= v;
  }
  EXPECT(all_or != 0 && all_and != ~0u);  // 64 values of 32 random bits: not all bits stuck

  bool refused = false;
  try {
    zorvic::random::random_device unknown("no such provider");
  } catch (const zorvic::system::system_error& e) {
    refused = std::string(e.what()).find("Could not acquire CSP context") != std::string::npos;
  }
  EXPECT(refused);
  return expect_status();
}
