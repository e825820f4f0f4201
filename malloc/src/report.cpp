/*
 * Formats the message in a fixed stack buffer, cutting off what does not fit, and sends it with a
 * single write before aborting, so no step needs the heap.
 */
#include "report.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zorvic {
namespace process_heap {

namespace {

char* append(char* out, const char* end, const char* text) {
  while (*text != '\0' && out < end) *out++ = *text++;
  return out;
}

}  // namespace

void fatal(const char* function, const char* what, const void* pointer) noexcept {
  char line[160];
  // The last byte is held back so that the newline fits even after a cut.
  char* const end = line + sizeof line - 1;
  char* out = append(line, end, "zorvic_malloc: ");
  out = append(out, end, function);
  out = append(out, end, "(): ");
  out = append(out, end, what);
  out = append(out, end, " 0x");
  char digits[2 * sizeof(void*)];
  std::uintptr_t v = reinterpret_cast<std::uintptr_t>(pointer);
  int n = 0;
  // Digits come out lowest first, 0x1f as f then 1, and are copied backwards; null still yields
  // one 0.
  do {
    digits[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v != 0);
  while (n > 0 && out < end) *out++ = digits[--n];
  *out++ = '\n';
  // Nothing to be done if stderr is gone: the abort follows either way.
  [[maybe_unused]] const ssize_t written = ::write(2, line, static_cast<std::size_t>(out - line));
  std::abort();
}

}  // namespace process_heap
}  // namespace zorvic
