// The trimming every system message text gets: line ends at the end go, then one final period.
#ifndef ZORVIC_SYSTEM_SRC_DETAIL_MESSAGE_TRIM_HPP
#define ZORVIC_SYSTEM_SRC_DETAIL_MESSAGE_TRIM_HPP

#include <string>

namespace zorvic {
namespace system {
namespace detail {

// "Access denied.\r\n" -> "Access denied"; "x..\n" -> "x."; "x\n." -> "x\n".
inline void trim_message(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
}

}  // namespace detail
}  // namespace system
}  // namespace zorvic

#endif  // ZORVIC_SYSTEM_SRC_DETAIL_MESSAGE_TRIM_HPP
