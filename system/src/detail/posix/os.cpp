// POSIX: message texts from strerror_r, in either of its two forms.
#include <string.h>

#include <string>

#include "detail/os.hpp"

namespace zorvic {
namespace system {
namespace detail {
namespace os {
namespace {

// The XSI form returns an int and fills the buffer; the GNU form returns the text, which may
// point to static storage instead of the buffer.
[[maybe_unused]] const char* strerror_result(int result, char* buffer) noexcept {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* strerror_result(const char* result, char*) noexcept { return result; }

}  // namespace

bool message_text(int ev, std::string& text) {
  char buffer[256];
  buffer[0] = '\0';
  const char* found = strerror_result(::strerror_r(ev, buffer, sizeof buffer), buffer);
  if (found == nullptr || found[0] == '\0') return false;
  text = found;
  return true;
}

calls current = {&message_text};

}  // namespace os
}  // namespace detail
}  // namespace system
}  // namespace zorvic
