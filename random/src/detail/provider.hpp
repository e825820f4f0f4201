// What the random device needs from the operating system: a cryptographic provider opened by
// name, read four bytes at a time and released. Failures are error values of the system
// category (errno on POSIX, GetLastError() on Windows), taken before anything else can change
// them.
#ifndef ZORVIC_RANDOM_SRC_DETAIL_PROVIDER_HPP
#define ZORVIC_RANDOM_SRC_DETAIL_PROVIDER_HPP

#include <string>

namespace zorvic {
namespace random {
namespace detail {

struct provider;  // one open provider; used by one thread at a time

// post: the provider named exactly `name` (case-sensitive), open; or null with *error set.
//       Throws only std::bad_alloc.
provider* open_provider(const std::string& name, int* error);

// pre: `p` is open. post: 0 with *value a fresh random value, else the error value.
int read_provider(provider& p, unsigned int* value) noexcept;

// pre: `p` is open. post: `p` is released and freed; 0, else the error value of the release.
int close_provider(provider* p) noexcept;

}  // namespace detail
}  // namespace random
}  // namespace zorvic

#endif  // ZORVIC_RANDOM_SRC_DETAIL_PROVIDER_HPP
