// Random device: values from the system's cryptographic source, by provider name.
#include <iostream>

#include "tour_platform.hpp"
#include "zorvic/random/random_device.hpp"
#include "zorvic/system/system_error.hpp"

void tour_random() {
  zorvic::random::random_device rd;  // the default provider: getrandom(2), CryptGenRandom on Windows
  std::cout << "three values:";
  for (int i = 0; i < 3; ++i) std::cout << ' ' << rd();
  std::cout << "\nentropy(): " << rd.entropy() << '\n';
  zorvic::random::random_device dev(tour_named_provider());
  std::cout << tour_named_provider() << " provider: " << dev() << '\n';
  try {
    zorvic::random::random_device bad("no such provider");
  } catch (const zorvic::system::system_error& e) {
    std::cout << "unknown provider: " << e.what() << '\n';
  }
}
