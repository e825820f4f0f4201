// A connection to the symbol engine: opened at the start of every exported call, closed before
// it returns; one connection serves all frames of a trace. Nothing is kept between calls unless
// a symbol_cache exists, whose session connections then borrow.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_CONNECTION_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_CONNECTION_HPP

#include <cstddef>
#include <string>

#include "detail/os.hpp"
#include "zorvic/noncopyable.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {

struct symbol_parts {
  std::string function;  // empty when the engine knows no function here
  std::string module;    // empty when it knows no module either
};

struct source_position {
  std::string file;
  unsigned int line = 0;  // 0: no line
};

// Splits a full symbol name at its first '!': the module is the text before it (the whole name
// when there is none), the function the text after it (empty when there is none).
symbol_parts split_symbol_name(const std::string& full);

// The deepest stack each way of answering was measured to need, from the connection's opening
// through the last lookup, on a thread whose stack was painted beforehand (the stack tests
// repeat the measurement against these figures, which keep a margin above it):
// - through the engine, opening a session and reading the modules' ELF and DWARF tables (the
//   line-table reader is the deep part): 152 KiB on x86_64 with the C library's detached debug
//   information installed, 117 KiB on i386 (without it);
// - through the dynamic symbol table, demangling apart (it checks its own need, see
//   demangle_stack.hpp): 2.6 KiB on x86_64, 1.6 KiB on i386.
constexpr std::size_t engine_stack = 192 * 1024;
constexpr std::size_t symbol_table_stack = 8 * 1024;

// How a connection answers; chosen once, when it opens, from the stack left to the call (all
// lookups of one call run at about the same depth).
enum class resolution {
  engine,        // names, files and lines from the symbol engine
  symbol_table,  // too little stack for the engine: names from the dynamic symbol table only
  address_only,  // too little stack even for that: nothing is looked up
  none,          // the engine could not be opened: not ready
};

class connection : private zorvic::noncopyable {
 public:
  // Borrows the symbol cache's session while a symbol_cache exists, else opens its own.
  connection() noexcept;
  ~connection();

  // Usable unless the engine was needed and could not be opened.
  bool ready() const noexcept { return mode_ != resolution::none; }
  resolution mode() const noexcept { return mode_; }

  // Not ready, or no module at the address: both parts empty.
  symbol_parts name(const void* address) const;
  // Not ready, no engine, or no line information: empty file and line 0.
  source_position source(const void* address) const;
  // Not ready, no engine, or no line information: 0.
  unsigned int line(const void* address) const noexcept;

 private:
  os::engine* engine_ = nullptr;
  bool shared_ = false;  // engine_ is the symbol cache's session, held until the destructor
  resolution mode_ = resolution::none;
};

}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_CONNECTION_HPP
