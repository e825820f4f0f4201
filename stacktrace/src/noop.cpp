// The no-op backend: the same interface, capturing and resolving nothing.
#include "zorvic/stacktrace/frame.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {

// Each function ignores its arguments and returns zero or an empty value, so output buffers stay
// unwritten and callers must go by the returned count.
std::size_t this_thread_frames::collect(native_frame_ptr_t*, std::size_t, std::size_t) noexcept { return 0; }

std::size_t this_thread_frames::collect_frames(frame*, std::size_t, std::size_t) noexcept { return 0; }

std::size_t dump(void*, const native_frame_ptr_t*, std::size_t) noexcept { return 0; }

// The path is never opened, so no file is created or truncated.
std::size_t dump(const char*, const native_frame_ptr_t*, std::size_t) noexcept { return 0; }

std::string to_string(const frame*, std::size_t) { return std::string(); }

std::string to_string(const frame*, std::size_t, trace_layout) { return std::string(); }

}  // namespace detail

// Not even the frame's address is printed as a fallback.
std::string to_string(const frame&) { return std::string(); }

std::string frame::name() const { return std::string(); }

std::string frame::source_file() const { return std::string(); }

// 0 stands for no known line, matching the empty file name.
unsigned int frame::source_line() const { return 0; }

std::vector<inlined_call> frame::inlined_calls() const { return std::vector<inlined_call>(); }

}  // namespace stacktrace
}  // namespace zorvic
