// The layout of the trace text and of one frame's description.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_TRACE_TEXT_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_TRACE_TEXT_HPP

#include <cstddef>
#include <string>

#include "detail/connection.hpp"
#include "zorvic/stacktrace/frame.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {

// Every line of a trace is reserved this many characters up front.
constexpr std::size_t reserved_per_frame = 64;

// The digit grouping of decimal numbers, as the numeric punctuation of a locale gives it.
struct number_format {
  std::string grouping;  // group sizes from the right; the last repeats; <= 0 or CHAR_MAX: no more groups
  char thousands_sep = ',';

  // The punctuation of the process's global locale at the time of the call.
  static number_format of_global_locale();
};

// Appends `value` in decimal, grouped as `format` says.
void append_decimal(std::string& out, unsigned long long value, const number_format& format);

// Appends "0x" and the address in upper-case hexadecimal, zero-padded to two digits per byte of
// an address (8 digits on 32-bit builds, 16 on 64-bit ones).
void append_address(std::string& out, const void* address);

// Where the frame's lookups happen: a return address one byte back (inside the call it returns
// from), every other address (given, interrupted, a signal trampoline's) as it is.
const void* lookup_address(const frame& f) noexcept;

// Appends the description of the frame through an open connection: the function or the frame's
// address, then " at file:line" or " in module", all looked up at lookup_address(f).
void append_description(std::string& out, const connection& c, const frame& f, const number_format& format);

// The whole trace text through one connection, in `layout`; empty when the connection is not
// ready.
std::string trace_text(const connection& c, const frame* frames, std::size_t n,
                       trace_layout layout = trace_layout::frames);

}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_TRACE_TEXT_HPP
