// What the error-code library needs from the operating system: the message text of an error number.
#ifndef ZORVIC_SYSTEM_SRC_DETAIL_OS_HPP
#define ZORVIC_SYSTEM_SRC_DETAIL_OS_HPP

#include <cstddef>

namespace zorvic {
namespace system {
namespace detail {
namespace os {

// pre: `buffer` holds `size` bytes.
// post: the operating system's text for error number `ev` (in `buffer` or in static storage that
//       stays valid), or null when it has no text for it. Thread-safe.
const char* message_text(int ev, char* buffer, std::size_t size) noexcept;

// The seam white-box tests swap to make the operating system fail.
struct calls {
  const char* (*message_text)(int ev, char* buffer, std::size_t size) noexcept;
};
extern calls current;

}  // namespace os
}  // namespace detail
}  // namespace system
}  // namespace zorvic

#endif  // ZORVIC_SYSTEM_SRC_DETAIL_OS_HPP
