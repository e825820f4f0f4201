// Fuzz target: the CPU timer's format language.
//
// The input gives three times (anywhere in the 64-bit range, the extremes and the 1 ms
// thresholds of the percentage favoured), a number of places from all of short's range and a
// format of arbitrary bytes. The model walks the format itself: '%' followed by w, u, s, t or p
// is replaced by that figure, every other byte (a '%' before any other byte or at the end
// included) is copied. Each figure is written in fixed notation with exactly the clamped places
// (above 9 -> 9, below 0 -> 6; the percentage with 1), or "n/a" for a percentage unless wall and
// total time both exceed 1 ms. Wall, user and system figures are the count / 1e9 in double
// precision and must match to the last digit; the total is the exact sum of user and system
// (128-bit), which matches to the last digit whenever the sum fits 64 bits and otherwise to the
// double precision the figure is computed in.
//
// Seeded fault: the total formed as a wrapping 64-bit sum (u + s in unsigned arithmetic, the
// timer's old total overflow) in total_seconds of timer/src/show_time.cpp was caught
// at once (user and system both INT64_MIN printed a total of 0.000000s); the change was reverted.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "check.hpp"
#include "zorvic/timer/timer.hpp"

namespace {

using zorvic::timer::cpu_times;
using zorvic_fuzz::quoted;

std::int64_t pick_time(FuzzedDataProvider& in) {
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return in.PickValueInArray({lo, lo + 1, hi, hi - 1, std::int64_t(0), std::int64_t(-1)});
    case 1:  // around the 1 ms of the percentage
      return 1000000 + in.ConsumeIntegralInRange<std::int64_t>(-3, 3);
    case 2:  // up to a few hours
      return in.ConsumeIntegralInRange<std::int64_t>(-20000000000000, 20000000000000);
    case 3:  // near the ends, where a sum overflows
      return in.ConsumeBool() ? hi - in.ConsumeIntegral<std::uint32_t>()
                              : lo + in.ConsumeIntegral<std::uint32_t>();
    default:
      return in.ConsumeIntegral<std::int64_t>();
  }
}

std::string fixed(double value, int places) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", places, value);
  return buffer;
}

bool is_escape(char c) { return c == 'w' || c == 'u' || c == 's' || c == 't' || c == 'p'; }

// One piece of the expected text: plain bytes, or a figure with its places.
struct piece {
  std::string text;     // the bytes, or the figure's exact text
  bool figure = false;  // false: plain bytes
  bool exact = true;    // the figure must match to the last digit
  long double value = 0;
  int places = 0;
};

struct model {
  cpu_times times;
  int places;

  double wall() const { return static_cast<double>(times.wall) / 1e9; }
  bool sum_fits() const {
    const __int128 sum = static_cast<__int128>(times.user) + times.system;
    return sum >= std::numeric_limits<std::int64_t>::min() && sum <= std::numeric_limits<std::int64_t>::max();
  }
  long double exact_total() const {
    return static_cast<long double>(static_cast<__int128>(times.user) + times.system) / 1e9L;
  }
  double total() const {
    return sum_fits() ? static_cast<double>(times.user + times.system) / 1e9
                      : static_cast<double>(exact_total());
  }

  piece figure(char escape) const {
    piece p;
    p.figure = true;
    p.places = places;
    switch (escape) {
      case 'w':
        p.text = fixed(wall(), places);
        break;
      case 'u':
        p.text = fixed(static_cast<double>(times.user) / 1e9, places);
        break;
      case 's':
        p.text = fixed(static_cast<double>(times.system) / 1e9, places);
        break;
      case 't':
        p.exact = sum_fits();
        p.value = exact_total();
        p.text = fixed(total(), places);
        break;
      case 'p':
        p.places = 1;
        if (!(wall() > 0.001 && total() > 0.001)) {
          p.figure = false;
          p.text = "n/a";
          break;
        }
        p.exact = sum_fits();
        p.value = exact_total() / (static_cast<long double>(times.wall) / 1e9L) * 100;
        p.text = fixed(total() / wall() * 100.0, 1);
        break;
    }
    return p;
  }

  std::vector<piece> expected(const std::string& format) const {
    std::vector<piece> pieces;
    auto plain = [&](char c) {
      if (pieces.empty() || pieces.back().figure) pieces.push_back(piece());
      pieces.back().text += c;
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
      if (format[i] == '%' && i + 1 < format.size() && is_escape(format[i + 1])) {
        piece f = figure(format[++i]);
        if (f.figure) {
          pieces.push_back(f);
        } else {
          for (char c : f.text) plain(c);
        }
      } else {
        plain(format[i]);
      }
    }
    return pieces;
  }
};

// The length of the fixed-notation number at text[pos] with exactly `places` places, or 0.
std::size_t number_length(const std::string& text, std::size_t pos, int places) {
  std::size_t i = pos;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return 0;
  if (places == 0) return i - pos;
  if (i >= text.size() || text[i] != '.') return 0;
  for (int k = 0; k < places; ++k)
    if (++i >= text.size() || text[i] < '0' || text[i] > '9') return 0;
  return i + 1 - pos;
}

// A figure computed in double precision against its exact value: the printed number lies within
// half a unit of the last place of a double near the exact value.
bool close_enough(const std::string& printed, const piece& p) {
  const long double got = std::strtold(printed.c_str(), nullptr);
  const long double tolerance = std::fabs(p.value) * 4e-16L + 0.5L * std::pow(10.0L, -p.places) * 1.0001L;
  return std::fabs(got - p.value) <= tolerance;
}

void check(const model& m, const std::string& format, const std::string& text) {
  const std::vector<piece> pieces = m.expected(format);
  std::size_t pos = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const piece& p = pieces[k];
    if (!p.figure || p.exact) {
      FUZZ_CHECK(text.compare(pos, p.text.size(), p.text) == 0)
          << "format " << quoted(format) << " places " << m.places << ": expected " << quoted(p.text)
          << " at " << pos << " of " << quoted(text);
      pos += p.text.size();
      continue;
    }
    // An inexact figure: the number with exactly its places; without places its digits may run
    // into a plain piece that starts with digits, so the length that lands within the tolerance
    // is taken (numbers of other lengths differ by a factor of ten and more).
    std::size_t n = number_length(text, pos, p.places);
    FUZZ_CHECK(n != 0) << "format " << quoted(format) << ": no figure with " << p.places << " places at "
                       << pos << " of " << quoted(text);
    while (n > 1 && !close_enough(text.substr(pos, n), p)) --n;
    FUZZ_CHECK(close_enough(text.substr(pos, n), p))
        << "format " << quoted(format) << ": figure " << quoted(text.substr(pos, n)) << " at " << pos
        << " is not " << static_cast<double>(p.value) << " (" << quoted(text) << ")";
    pos += n;
  }
  FUZZ_CHECK(pos == text.size()) << "format " << quoted(format) << ": " << text.size() - pos
                                 << " bytes more than expected in " << quoted(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  cpu_times times;
  times.wall = pick_time(in);
  times.user = pick_time(in);
  times.system = pick_time(in);
  const short places = in.ConsumeIntegral<short>();
  const std::string format = in.ConsumeRemainingBytesAsString();

  model m{times, places > 9 ? 9 : places < 0 ? 6 : places};
  check(m, format, zorvic::timer::format(times, places, format));
  // The default format is the same language.
  const std::string default_format = " %ws wall, %us user + %ss system = %ts CPU (%p%)\n";
  check(m, default_format, zorvic::timer::format(times, places));
  return 0;
}
