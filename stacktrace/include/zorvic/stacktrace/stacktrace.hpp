// The front end: a captured trace of the calling thread, header-only on top of the exported
// operations of frame.hpp.
//
//   std::cout << zorvic::stacktrace::stacktrace();
#ifndef ZORVIC_STACKTRACE_STACKTRACE_HPP
#define ZORVIC_STACKTRACE_STACKTRACE_HPP

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "zorvic/config.hpp"
#include "zorvic/stacktrace/frame.hpp"

namespace zorvic {
namespace stacktrace {

class stacktrace {
 public:
  using value_type = frame;
  using const_iterator = std::vector<frame>::const_iterator;
  using iterator = const_iterator;
  using size_type = std::size_t;

  static constexpr std::size_t default_max_depth = 128;

  // Captures the calling thread's stack: frame 0 is the function that constructs the trace,
  // after leaving out `skip` frames; at most `max_depth` frames are kept. Never inlined, so the
  // constructor's own frame is exactly one and can be left out (and frame 0's line is the line
  // of the construction, not one of this header).
  ZORVIC_NOINLINE stacktrace() { capture(0, default_max_depth); }
  ZORVIC_NOINLINE explicit stacktrace(std::size_t skip, std::size_t max_depth = default_max_depth) {
    capture(skip, max_depth);
  }

  const_iterator begin() const noexcept { return frames_.begin(); }
  const_iterator end() const noexcept { return frames_.end(); }
  const_iterator cbegin() const noexcept { return frames_.cbegin(); }
  const_iterator cend() const noexcept { return frames_.cend(); }
  std::size_t size() const noexcept { return frames_.size(); }
  bool empty() const noexcept { return frames_.empty(); }
  const frame& operator[](std::size_t i) const noexcept { return frames_[i]; }
  const std::vector<frame>& as_vector() const noexcept { return frames_; }

  // The trace text (see detail::to_string); one connection to the symbol engine for all frames.
  std::string to_string() const { return detail::to_string(frames_.data(), frames_.size()); }
  // The same in another layout (trace_layout::inlined_calls lists each frame's inlined calls).
  std::string to_string(trace_layout layout) const {
    return detail::to_string(frames_.data(), frames_.size(), layout);
  }

 private:
  // Inlined into each constructor, whose frame is the one left out besides `skip`.
  ZORVIC_FORCEINLINE void capture(std::size_t skip, std::size_t max_depth) {
    if (max_depth == 0 || skip + 1 == 0) return;
    frames_.resize(max_depth);
    frames_.resize(detail::this_thread_frames::collect_frames(frames_.data(), max_depth, skip + 1));
    frames_.shrink_to_fit();  // a kept trace holds only its frames, not room for max_depth
  }

  std::vector<frame> frames_;
};

inline std::string to_string(const stacktrace& trace) { return trace.to_string(); }

inline std::ostream& operator<<(std::ostream& os, const stacktrace& trace) { return os << trace.to_string(); }

inline std::ostream& operator<<(std::ostream& os, const frame& f) { return os << to_string(f); }

}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_STACKTRACE_HPP
