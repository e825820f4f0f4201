/*
 * Builds the text of a trace, one line per frame. trace_text reads the locale's digit grouping
 * once and passes it down with a single output string, to which each helper only appends. For each
 * frame, append_description asks the connection for a name and a source position, and falls back
 * to the raw address or the module when either is missing.
 */
#include "detail/trace_text.hpp"

#include <climits>
#include <cstdint>
#include <locale>

namespace zorvic {
namespace stacktrace {
namespace detail {

number_format number_format::of_global_locale() {
  // A default-constructed locale copies the global one; the named copy keeps the facet behind
  // `punct` alive while it is read.
  const std::locale global;
  const auto& punct = std::use_facet<std::numpunct<char>>(global);
  number_format format;
  format.grouping = punct.grouping();
  format.thousands_sep = punct.thousands_sep();
  return format;
}

void append_decimal(std::string& out, unsigned long long value, const number_format& format) {
  // Digits right to left; an unsigned long long has at most 20 digits and as many separators.
  char reversed[2 * 20];
  std::size_t n = 0;
  // The grouping ends at its first NUL, as in the C library's locale data and the standard
  // streams here: "\2\0" groups like "\2".
  const std::size_t groups =
      format.grouping.find('\0') == std::string::npos ? format.grouping.size() : format.grouping.find('\0');
  std::size_t group = 0;
  int group_size = groups == 0 ? 0 : static_cast<int>(format.grouping[0]);
  int in_group = 0;
  do {
    // A separator is written only when another digit follows, so 123 with "\3" gets none in front.
    // With "\3\2" and ',', 1234567 becomes 12,34,567: the size drops to 2 after the first group,
    // then repeats.
    if (group_size > 0 && group_size != CHAR_MAX && in_group == group_size) {
      reversed[n++] = format.thousands_sep;
      in_group = 0;
      if (group + 1 < groups) group_size = static_cast<int>(format.grouping[++group]);
    }
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
    ++in_group;
  } while (value != 0);
  while (n != 0) out += reversed[--n];
}

void append_address(std::string& out, const void* address) {
  static const char digits[] = "0123456789ABCDEF";
  constexpr int width = 2 * static_cast<int>(sizeof(void*));
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  out += "0x";
  for (int shift = 4 * (width - 1); shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xFu];
}

const void* lookup_address(const frame& f) noexcept {
  if (f.kind() != frame::address_kind::return_address) return f.address();
  // A call can be the last instruction of its function, so the return address itself may already
  // belong to the next function or line.
  return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(f.address()) - 1);
}

void append_description(std::string& out, const connection& c, const frame& f, const number_format& format) {
  const void* const address = lookup_address(f);
  const symbol_parts symbol = c.name(address);
  if (symbol.function.empty()) {
    // Shows the frame's own address, not the shifted one used for the lookup.
    append_address(out, f.address());
  } else {
    out += symbol.function;
  }
  const source_position where = c.source(address);
  if (!where.file.empty() && where.line != 0) {
    out += " at ";
    out += where.file;
    out += ':';
    append_decimal(out, where.line, format);
  } else if (!symbol.module.empty()) {
    out += " in ";
    out += symbol.module;
  }
}

std::string trace_text(const connection& c, const frame* frames, std::size_t n) {
  std::string text;
  if (!c.ready()) return text;
  const number_format format = number_format::of_global_locale();
  text.reserve(n * reserved_per_frame);
  for (std::size_t i = 0; i < n; ++i) {
    // Pads one-digit indices so that " 9# " lines up with "10# ".
    if (i < 10) text += ' ';
    append_decimal(text, i, format);
    text += "# ";
    append_description(text, c, frames[i], format);
    text += '\n';
  }
  return text;
}

}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
