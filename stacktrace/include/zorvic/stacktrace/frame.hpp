// One frame of a stack trace and the exported operations of the stack trace libraries. Both
// backends (zorvic_stacktrace_windbg resolves through the symbol engine, zorvic_stacktrace_noop
// does nothing) export exactly these; a program links one of them.
#ifndef ZORVIC_STACKTRACE_FRAME_HPP
#define ZORVIC_STACKTRACE_FRAME_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "zorvic/stacktrace/config.hpp"

namespace zorvic {
namespace stacktrace {

class frame;

// One call of the chain of calls the compiler inlined at an address (frame::inlined_calls).
struct inlined_call {
  std::string name;       // the inlined function, demangled
  std::string file;       // where in it the address lies, or empty
  unsigned int line = 0;  // 0: no line
};

// What the trace text shows of each frame.
enum class trace_layout : unsigned char {
  // One line per frame (see detail::to_string).
  frames,
  // A frame whose address lies in inlined code starts with one line per inlined call, innermost
  // first ("name at file:line (inlined)", the first one after the frame's index), then the
  // frame's own description on a line of its own, indented like the others below the index;
  // every other frame has its one line.
  inlined_calls,
};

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

// The trace text in the given layout; trace_layout::frames gives the text above.
ZORVIC_STACKTRACE_DECL std::string to_string(const frame* frames, std::size_t size, trace_layout layout);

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
    // A captured frame of the kernel's signal trampoline, the code a signal handler returns to
    // (the frame just before an interrupted one): its address is the trampoline's first
    // instruction, which no call precedes, and is looked up as it is.
    signal_trampoline,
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
  // Where the address lies in code the compiler inlined, the chain of inlined calls, innermost
  // first: each the inlined function and where in it the address lies (the innermost one at the
  // address's own line, each outer one at the call of the one inside it). name(), source_file()
  // and source_line() then describe the function all of them were inlined into, at the call of
  // the outermost one. Empty for an address in no inlined code, and where the engine tells no
  // inlined calls (the Windows debug engine, the no-op backend).
  ZORVIC_STACKTRACE_DECL std::vector<inlined_call> inlined_calls() const;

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
// when the engine knows both, else " in " and the module name when it knows the module. Where
// the address lies in inlined code, the file and line are those of the outermost inlined call,
// in the function named.
ZORVIC_STACKTRACE_DECL std::string to_string(const frame& f);

}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_FRAME_HPP
