// A connection to the symbol engine: opened at the start of every exported call, closed before
// it returns; one connection serves all frames of a trace. Nothing is kept between calls unless
// a symbol_cache exists, whose session connections then borrow.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_CONNECTION_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_CONNECTION_HPP

#include <cstddef>
#include <string>

#include "detail/lookup_memo.hpp"
#include "detail/os.hpp"
#include "zorvic/noncopyable.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {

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

  // The parts of a lookup_answers a lookup asks for.
  enum part : unsigned {
    name_part = 1,    // symbol: not ready, or no module at the address: both parts empty
    source_part = 2,  // where: not ready, no engine, or no line information: empty file, line 0
    line_part = 4,    // where.line alone (the engine's cheaper line lookup)
    chain_part = 8,   // chain: not ready, no engine, or no inlined code there: empty
  };

  // The answers for `address` with at least the parts asked for, looked up unless the session
  // knows them already; valid until the next lookup through this connection. Throws only
  // std::bad_alloc.
  const lookup_answers& look_up(const void* address, unsigned parts) const;

  symbol_parts name(const void* address) const { return look_up(address, name_part).symbol; }
  source_position source(const void* address) const { return look_up(address, source_part).where; }
  unsigned int line(const void* address) const { return look_up(address, line_part).where.line; }
  std::vector<inlined_call> inlined(const void* address) const { return look_up(address, chain_part).chain; }

 private:
  symbol_parts find_name(const void* address) const;

  os::engine* engine_ = nullptr;
  bool shared_ = false;  // engine_ is the symbol cache's session, held until the destructor
  resolution mode_ = resolution::none;
  // The shared session's answers while engine_ is that session's, else own_memo_.
  lookup_memo* memo_ = nullptr;
  mutable lookup_memo own_memo_;
};

}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_CONNECTION_HPP
