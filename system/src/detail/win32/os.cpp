// Windows: message texts from FormatMessageA, in a buffer the call allocates.
#include <windows.h>

#include "detail/os.hpp"

namespace zorvic {
namespace system {
namespace detail {
namespace os {
namespace {

// Releases the buffer FormatMessageA allocated; a null pointer (the call failed) is harmless.
class local_buffer {
 public:
  local_buffer() noexcept = default;
  ~local_buffer() { ::LocalFree(p_); }
  local_buffer(const local_buffer&) = delete;
  local_buffer& operator=(const local_buffer&) = delete;
  char** address() noexcept { return &p_; }
  const char* get() const noexcept { return p_; }

 private:
  char* p_ = nullptr;
};

}  // namespace

bool message_text(int ev, std::string& text) {
  local_buffer buffer;
  // ALLOCATE_BUFFER | FROM_SYSTEM | IGNORE_INSERTS (0x1300), neutral language with the default
  // sublanguage (0x400); with ALLOCATE_BUFFER the buffer argument receives the buffer's address.
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(ev), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<LPSTR>(buffer.address()), 0, nullptr);
  if (length == 0) return false;
  text.assign(buffer.get(), length);
  return true;
}

calls current = {&message_text};

}  // namespace os
}  // namespace detail
}  // namespace system
}  // namespace zorvic
