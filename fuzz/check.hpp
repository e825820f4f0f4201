// The checks of the fuzz targets and drivers: a model failure prints what differs and aborts, so
// that libFuzzer keeps the input as a crash reproducer (and a driver's watchdog or caller sees
// the seed it printed first).
//
//   FUZZ_CHECK(text == expected) << "format " << quoted(format);
#ifndef ZORVIC_FUZZ_CHECK_HPP
#define ZORVIC_FUZZ_CHECK_HPP

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace zorvic_fuzz {

class failure {
 public:
  failure(const char* file, int line, const char* condition) {
    text_ << file << ':' << line << ": model check failed: " << condition << "\n  ";
  }
  failure(const failure&) = delete;
  failure& operator=(const failure&) = delete;
  ~failure() {
    text_ << '\n';
    std::fputs(text_.str().c_str(), stderr);
    std::fflush(stderr);
    std::abort();
  }
  std::ostream& stream() { return text_; }

 private:
  std::ostringstream text_;
};

// A string with its unprintable bytes as \xNN, for messages.
inline std::string quoted(const std::string& s) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "\"";
}

}  // namespace zorvic_fuzz

#define FUZZ_CHECK(condition) \
  if (condition) {            \
  } else                      \
    ::zorvic_fuzz::failure(__FILE__, __LINE__, #condition).stream()

#endif  // ZORVIC_FUZZ_CHECK_HPP
