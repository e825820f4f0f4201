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
// One letter per 4-bit digit of the flag's address (the whole word: 8 letters, 16 on 64-bit
// Windows, where two flags may share their low 32 bits) and of the 32-bit process identifier.
constexpr std::size_t once_event_address_letters = 2 * sizeof(void*);
constexpr std::size_t once_event_name_size =
    once_event_prefix_size + once_event_address_letters + 8;  // 70, 78

// post: out[0..size) is the prefix, then the letters of the flag's address and those of the
//       process identifier, each letter 'A' plus one 4-bit digit, least significant first;
//       out[size] = 0 (size = once_event_name_size).
inline void once_event_name(const void* flag, std::uint32_t process_id, char* out) noexcept {
  std::memcpy(out, once_event_prefix, once_event_prefix_size);
  char* p = out + once_event_prefix_size;
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(flag);
  for (std::size_t digit = 0; digit < once_event_address_letters; ++digit, address >>= 4)
    *p++ = static_cast<char>('A' + (address & 0xF));
  for (int digit = 0; digit < 8; ++digit, process_id >>= 4)
    *p++ = static_cast<char>('A' + (process_id & 0xF));
  *p = '\0';
}

}  // namespace detail
}  // namespace context
}  // namespace zorvic

#endif  // ZORVIC_CONTEXT_SRC_DETAIL_WIN32_ONCE_EVENT_NAME_HPP
