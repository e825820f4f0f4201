// random_device: non-deterministic 32-bit values from a cryptographic provider of the
// operating system, chosen by name (exact, case-sensitive):
//
//   "Microsoft Base Cryptographic Provider v1.0"   (the default) the kernel's getrandom(2)
//   "/dev/urandom"                                 the kernel's random device, read as a file
//
// Any other name fails like an unavailable provider. Failures throw system::system_error in the
// system category with the text "zorvic::random_device: <what> Cryptographic Service Provider
// <name>". One object serves one thread at a time.
#ifndef ZORVIC_RANDOM_RANDOM_DEVICE_HPP
#define ZORVIC_RANDOM_RANDOM_DEVICE_HPP

#include <string>

#include "zorvic/random/config.hpp"

namespace zorvic {
namespace random {

class ZORVIC_RANDOM_DECL random_device {
 public:
  using result_type = unsigned int;

  // Open the default provider, or the one named by `token`. Throws "Could not acquire CSP
  // context" when it cannot be opened.
  random_device();
  explicit random_device(const std::string& token);
  // Throws "Could not release CSP context" when releasing fails, unless an exception is
  // already propagating (then the failure is dropped).
  ~random_device() noexcept(false);

  random_device(const random_device&) = delete;
  random_device& operator=(const random_device&) = delete;

  // Always 10.0.
  double entropy() const;
  // The next random value; throws "error while reading" when the provider fails.
  unsigned int operator()();

  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return ~result_type(0); }

 private:
  class impl;
  impl* pimpl_;
};

}  // namespace random

using random::random_device;

}  // namespace zorvic

#endif  // ZORVIC_RANDOM_RANDOM_DEVICE_HPP
