// One frame of a stack trace and the exported operations of the stack trace libraries. Both
// backends (zorvic_stacktrace_windbg resolves through the symbol engine, zorvic_stacktrace_noop
// does nothing) export exactly these; a program links one of them.
#ifndef ZORVIC_STACKTRACE_FRAME_HPP
#define ZORVIC_STACKTRACE_FRAME_HPP

#include <cstddef>
#include <string>

#include "zorvic/stacktrace/config.hpp"

namespace zorvic {
namespace stacktrace {

class frame;

namespace detail {

// A return address in the code.
using native_frame_ptr_t = const void*;

struct this_thread_frames {
  // Stores the return addresses of the calling thread's stack into `out_frames`, most recent call
  // first: frame 0 is the function that called collect (the library's own frames never count),
  // the first `skip` frames are left out and at most `max_frames_count` are stored.
  // pre: `out_frames` has room for `max_frames_count` addresses.
  // post: returns the number stored; the rest of the array is untouched. The no-op backend
  //       stores nothing and returns 0.
  ZORVIC_STACKTRACE_DECL static std::size_t collect(native_frame_ptr_t* out_frames,
                                                    std::size_t max_frames_count, std::size_t skip) noexcept;
};

// Both write nothing and return 0, whatever they are given.
ZORVIC_STACKTRACE_DECL std::size_t dump(void* fd, const native_frame_ptr_t* frames,
                                        std::size_t frames_count) noexcept;
ZORVIC_STACKTRACE_DECL std::size_t dump(const char* file, const native_frame_ptr_t* frames,
                                        std::size_t frames_count) noexcept;

// The trace text: per frame one line, the index right-aligned in two columns, "# ", the frame's
// description (see to_string(const frame&)) and a line feed. Numbers follow the global locale's
// digit grouping. Empty when the symbol engine cannot be reached, or for no frames.
ZORVIC_STACKTRACE_DECL std::string to_string(const frame* frames, std::size_t size);

}  // namespace detail

// A frame is its address and nothing else; names, files and lines are looked up on demand, each
// call on its own connection to the symbol engine.
class frame {
 public:
  using native_frame_ptr_t = detail::native_frame_ptr_t;

  constexpr frame() noexcept : addr_(nullptr) {}
  constexpr explicit frame(native_frame_ptr_t addr) noexcept : addr_(addr) {}

  constexpr native_frame_ptr_t address() const noexcept { return addr_; }
  constexpr bool empty() const noexcept { return addr_ == nullptr; }

  // The demangled function name, or empty when the engine does not know one.
  ZORVIC_STACKTRACE_DECL std::string name() const;
  // The source file of the address, or empty.
  ZORVIC_STACKTRACE_DECL std::string source_file() const;
  // The source line of the address, or 0 when the engine has none.
  ZORVIC_STACKTRACE_DECL unsigned int source_line() const;

 private:
  native_frame_ptr_t addr_;
};

// An array of frames is handed to the library as an array of addresses.
static_assert(sizeof(frame) == sizeof(detail::native_frame_ptr_t), "a frame is exactly its address");

constexpr bool operator==(const frame& a, const frame& b) noexcept { return a.address() == b.address(); }
constexpr bool operator!=(const frame& a, const frame& b) noexcept { return !(a == b); }

// The frame's description, with no index and no line end: the function name (or "0x" and the
// address in upper-case hexadecimal, two digits per byte of an address), then " at file:line"
// when the engine knows both, else " in " and the module name when it knows the module.
ZORVIC_STACKTRACE_DECL std::string to_string(const frame& f);

}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_FRAME_HPP
