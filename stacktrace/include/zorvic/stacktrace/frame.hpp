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

  // The same frames as collect, each marked with how it was captured (a return address, or the
  // instruction a signal interrupted), so that its lookups name the call rather than the
  // statement after it. The front end captures through this one.
  ZORVIC_STACKTRACE_DECL static std::size_t collect_frames(frame* out_frames, std::size_t max_frames_count,
                                                           std::size_t skip) noexcept;
};

// Both write nothing and return 0, whatever they are given.
ZORVIC_STACKTRACE_DECL std::size_t dump(void* fd, const native_frame_ptr_t* frames,
                                        std::size_t frames_count) noexcept;
ZORVIC_STACKTRACE_DECL std::size_t dump(const char* file, const native_frame_ptr_t* frames,
                                        std::size_t frames_count) noexcept;

// The trace text: per frame one line, the index right-aligned in two columns, "# ", the frame's
// description (see to_string(const frame&)) and a line feed. Numbers follow the global locale's
// digit grouping. Empty when the symbol engine cannot be reached, or for no frames. With too
// little stack left for the engine (a signal handler on a small alternate stack, say), frames
// are named from the dynamic symbol table, or with less still by their addresses alone.
ZORVIC_STACKTRACE_DECL std::string to_string(const frame* frames, std::size_t size);

}  // namespace detail

// A frame is an address in the code and how it came to be known; names, files and lines are
// looked up on demand, each call on its own connection to the symbol engine (or through the
// symbol_cache while one exists).
class frame {
 public:
  using native_frame_ptr_t = detail::native_frame_ptr_t;

  // Where the address comes from, which decides where it is looked up.
  enum class address_kind : unsigned char {
    // Named by the program (a function's address, say): looked up as it is.
    given,
    // A captured return address: it belongs to the instruction after the call, so it is looked
    // up one byte back, inside the call.
    return_address,
    // A captured frame interrupted by a signal: the address is the interrupted instruction
    // itself and is looked up as it is.
    interrupted,
  };

  constexpr frame() noexcept : addr_(nullptr), kind_(address_kind::given) {}
  constexpr explicit frame(native_frame_ptr_t addr, address_kind kind = address_kind::given) noexcept
      : addr_(addr), kind_(kind) {}

  // The address as captured or given; the trace text shows this one.
  constexpr native_frame_ptr_t address() const noexcept { return addr_; }
  constexpr address_kind kind() const noexcept { return kind_; }
  constexpr bool empty() const noexcept { return addr_ == nullptr; }

  // The demangled function name, or empty when the engine does not know one.
  ZORVIC_STACKTRACE_DECL std::string name() const;
  // The source file of the address, or empty.
  ZORVIC_STACKTRACE_DECL std::string source_file() const;
  // The source line of the address, or 0 when the engine has none.
  ZORVIC_STACKTRACE_DECL unsigned int source_line() const;

 private:
  native_frame_ptr_t addr_;
  address_kind kind_;
};

// Two frames are equal when they name the same address and are looked up the same way.
constexpr bool operator==(const frame& a, const frame& b) noexcept {
  return a.address() == b.address() && a.kind() == b.kind();
}
constexpr bool operator!=(const frame& a, const frame& b) noexcept { return !(a == b); }

// The frame's description, with no index and no line end: the function name (or "0x" and the
// address in upper-case hexadecimal, two digits per byte of an address), then " at file:line"
// when the engine knows both, else " in " and the module name when it knows the module.
ZORVIC_STACKTRACE_DECL std::string to_string(const frame& f);

}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_FRAME_HPP
