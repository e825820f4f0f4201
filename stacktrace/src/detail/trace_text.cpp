#include "detail/trace_text.hpp"

#include <climits>
#include <cstdint>
#include <locale>
#include <vector>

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

namespace {

// " at file:line" where both are known (a line of 0 is none).
void append_position(std::string& out, const std::string& file, unsigned int line,
                     const number_format& format) {
  out += " at ";
  out += file;
  out += ':';
  append_decimal(out, line, format);
}

bool has_position(const std::string& file, unsigned int line) noexcept { return !file.empty() && line != 0; }

// The frame's inlined calls, innermost first, each on a line of its own; the first one follows
// the index already written, the others start with `indent`.
void append_inlined_calls(std::string& out, const std::vector<inlined_call>& chain, const std::string& indent,
                          const number_format& format) {
  for (std::size_t k = 0; k < chain.size(); ++k) {
    if (k != 0) out += indent;
    out += chain[k].name;
    if (has_position(chain[k].file, chain[k].line))
      append_position(out, chain[k].file, chain[k].line, format);
    out += " (inlined)\n";
  }
}

}  // namespace

void append_description(std::string& out, const connection& c, const frame& f, const number_format& format) {
  const lookup_answers& known = c.look_up(lookup_address(f), connection::name_part | connection::source_part);
  if (known.symbol.function.empty()) {
    append_address(out, f.address());
  } else {
    out += known.symbol.function;
  }
  if (has_position(known.where.file, known.where.line)) {
    append_position(out, known.where.file, known.where.line, format);
  } else if (!known.symbol.module.empty()) {
    out += " in ";
    out += known.symbol.module;
  }
}

std::string trace_text(const connection& c, const frame* frames, std::size_t n, trace_layout layout) {
  std::string text;
  if (!c.ready()) return text;
  const number_format format = number_format::of_global_locale();
  text.reserve(n * reserved_per_frame);
  std::string indent;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t line_start = text.size();
    if (i < 10) text += ' ';
    append_decimal(text, i, format);
    text += "# ";
    if (layout == trace_layout::inlined_calls) {
      const lookup_answers& known = c.look_up(lookup_address(frames[i]), connection::chain_part);
      if (!known.chain.empty()) {
        indent.assign(text.size() - line_start, ' ');
        append_inlined_calls(text, known.chain, indent, format);
        text += indent;
      }
    }
    append_description(text, c, frames[i], format);
    text += '\n';
  }
  return text;
}

}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
