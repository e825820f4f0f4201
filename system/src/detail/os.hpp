// What the error-code library needs from the operating system: the message text of an error number.
#ifndef ZORVIC_SYSTEM_SRC_DETAIL_OS_HPP
#define ZORVIC_SYSTEM_SRC_DETAIL_OS_HPP

#include <string>

namespace zorvic {
namespace system {
namespace detail {
namespace os {

// post: true with `text` the operating system's text for error number `ev`, as the system gives
//       it (untrimmed, of any length), or false when it has no text for it. Thread-safe; throws
//       only std::bad_alloc.
bool message_text(int ev, std::string& text);

// The seam white-box tests swap to make the operating system fail.
struct calls {
  bool (*message_text)(int ev, std::string& text);
};
extern calls current;

}  // namespace os
}  // namespace detail
}  // namespace system
}  // namespace zorvic

#endif  // ZORVIC_SYSTEM_SRC_DETAIL_OS_HPP
