// The name of a once flag's event: unique per flag and per process, so that every thread taking
// part in one initialisation opens the same event and no other process's flag shares it.
#ifndef ZORVIC_CONTEXT_SRC_DETAIL_WIN32_ONCE_EVENT_NAME_HPP
#define ZORVIC_CONTEXT_SRC_DETAIL_WIN32_ONCE_EVENT_NAME_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorvic {
namespace context {
namespace detail {

constexpr char once_event_prefix[] = "Local\\{C15730E2-145C-4c5e-B005-3BC753F42475}-once-flag";
constexpr std::size_t once_event_prefix_size = sizeof once_event_prefix - 1;  // 54
constexpr std::size_t once_event_name_size = once_event_prefix_size + 16;     // 70

// post: out[0..70) is the prefix, then 8 letters of the flag's address and 8 of the process
//       identifier, each letter 'A' plus one 4-bit digit, least significant first; out[70] = 0.
inline void once_event_name(const void* flag, std::uint32_t process_id, char* out) noexcept {
  std::memcpy(out, once_event_prefix, once_event_prefix_size);
  char* p = out + once_event_prefix_size;
  const std::uint32_t values[2] = {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(flag)),
                                   process_id};
  for (std::uint32_t value : values) {
    for (int digit = 0; digit < 8; ++digit, value >>= 4) *p++ = static_cast<char>('A' + (value & 0xF));
  }
  *p = '\0';
}

}  // namespace detail
}  // namespace context
}  // namespace zorvic

#endif  // ZORVIC_CONTEXT_SRC_DETAIL_WIN32_ONCE_EVENT_NAME_HPP
