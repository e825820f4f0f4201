// A user's program on one stack-trace backend (STACKTRACE_NOOP for zorvic_stacktrace_noop):
// a trace of this call, its frames and text, a frame of a given address, the symbol cache.
#include <sstream>
#include <string>

#include "expect.h"
#include "zorvic/stacktrace/stacktrace.hpp"
#include "zorvic/stacktrace/symbol_cache.hpp"

namespace zst = zorvic::stacktrace;

namespace {

ZORVIC_NOINLINE zst::stacktrace capture() { return zst::stacktrace(); }

}  // namespace

int main() {
  const zst::stacktrace trace = capture();
  std::ostringstream text;
  text << trace;
  const zst::frame given(reinterpret_cast<zst::frame::native_frame_ptr_t>(&capture));
#if defined(STACKTRACE_NOOP)
  EXPECT(trace.empty());
  EXPECT(text.str().empty());
  EXPECT(given.name().empty() && given.source_line() == 0);
#else
  EXPECT(trace.size() >= 2);  // capture() and main() at least
  EXPECT(text.str().compare(0, 3, " 0#") == 0);
  EXPECT(text.str().find("\n 1#") != std::string::npos);
  EXPECT(!trace[0].empty());
  EXPECT(!given.empty());
#endif
  {
    zst::symbol_cache cache;
    EXPECT(zst::stacktrace(0, 4).size() <= 4);
    EXPECT(to_string(trace) == text.str());  // the same text with the cache
  }
  return expect_status();
}
