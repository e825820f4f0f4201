// What the debug-engine backend needs from the operating system: a walk over the calling
// thread's return addresses, and a symbol engine attached to the own process that maps code
// addresses to names, source files and lines.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_OS_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_OS_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "zorvic/stacktrace/frame.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

// Called once per frame, innermost first, with the frame's address: a return address, or, with
// `interrupted` set, the instruction a signal interrupted. Returns false to end the walk.
using frame_visitor = bool (*)(void* state, const void* address, bool interrupted) noexcept;

// pre: none.
// post: `visit` has been called for the frames of the calling thread, starting with the caller
//       of walk_stack itself, until it returned false or the stack ended.
void walk_stack(frame_visitor visit, void* state) noexcept;

// A connection to the symbol engine; opaque to the portable code.
struct engine;

// pre: none.
// post: an engine attached to this process with its modules as they are mapped now, or null when
//       one cannot be set up. Nothing is shared between engines; close it with close_engine.
engine* open_engine() noexcept;

// pre: `e` came from open_engine (or is null) and is not used afterwards.
// post: everything the engine held is released.
void close_engine(engine* e) noexcept;

// pre: `e` is an open engine.
// post: true and `full` = "module!function" (module = the short file name of the executable or
//       shared object, function = the demangled symbol name) or just "module" when the address
//       lies in a module but in no symbol; false (and `full` untouched) when no module holds it.
//       Throws only std::bad_alloc.
bool symbol_name(engine* e, const void* address, std::string& full);

// pre: `e` is an open engine.
// post: true with the source file and line the debug information gives for the address, in the
//       function symbol_name names (where the address lies in inlined code: the call of the
//       outermost inlined function); false (outputs untouched) when it has none. Throws only
//       std::bad_alloc.
bool source_location(engine* e, const void* address, std::string& file, unsigned int& line);

// pre: `e` is an open engine.
// post: true with the line source_location gives; false (`line` untouched) when there is none.
bool source_line(engine* e, const void* address, unsigned int& line) noexcept;

// pre: `e` is an open engine.
// post: true with the calls inlined at the address, innermost first (empty when it lies in no
//       inlined code: see frame::inlined_calls); false (`chain` untouched) when the engine
//       knows nothing of the address or tells no inlined calls. Throws only std::bad_alloc.
bool inlined_calls(engine* e, const void* address, std::vector<inlined_call>& chain);

// pre: none. Async-signal-safe once the calling thread has called it outside a handler.
// post: the bytes of stack left below the caller's frame: on the alternate signal stack when the
//       caller runs on it, else on the thread's own stack; unknown_stack when the caller runs on
//       a stack of neither kind (one the program switched to itself).
constexpr std::size_t unknown_stack = static_cast<std::size_t>(-1);
std::size_t stack_left() noexcept;

// The lookup that needs little stack: the dynamic symbol table of the module holding the
// address, as the dynamic linker keeps it.
// pre: none.
// post: as symbol_name, for the symbols the dynamic linker knows; the function keeps its mangled
//       name when the stack left is too small to demangle it. Throws only std::bad_alloc.
bool dynamic_symbol(const void* address, std::string& full);

// pre: none.
// post: a number that changes whenever a module is loaded or unloaded.
unsigned long long module_generation() noexcept;

// The seam white-box tests swap to fake the engine or make it fail.
struct calls {
  void (*walk_stack)(frame_visitor visit, void* state) noexcept;
  engine* (*open_engine)() noexcept;
  void (*close_engine)(engine* e) noexcept;
  bool (*symbol_name)(engine* e, const void* address, std::string& full);
  bool (*source_location)(engine* e, const void* address, std::string& file, unsigned int& line);
  bool (*source_line)(engine* e, const void* address, unsigned int& line) noexcept;
  bool (*inlined_calls)(engine* e, const void* address, std::vector<inlined_call>& chain);
  std::size_t (*stack_left)() noexcept;
  bool (*dynamic_symbol)(const void* address, std::string& full);
  unsigned long long (*module_generation)() noexcept;
};
extern calls current;

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_OS_HPP
