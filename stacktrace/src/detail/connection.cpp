/*
 * Chooses how one call may look up code addresses and answers its lookups accordingly. The
 * constructor measures the stack left, fixes a mode and, with enough room, obtains an engine; the
 * lookups then branch on that mode, and a failed one yields empty parts or 0.
 */
#include "detail/connection.hpp"

#include "detail/shared_session.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {

symbol_parts split_symbol_name(const std::string& full) {
  symbol_parts parts;
  const std::string::size_type bang = full.find('!');
  // "app!run" gives module "app" and function "run"; plain "app" is a module only.
  if (bang == std::string::npos) {
    parts.module = full;
  } else {
    parts.module.assign(full, 0, bang);
    parts.function.assign(full, bang + 1, std::string::npos);
  }
  return parts;
}

connection::connection() noexcept {
  const std::size_t left = os::current.stack_left();
  if (left == os::unknown_stack) {
    // A stack the program switched to itself (a coroutine's, say): its size is unknown, so only
    // what needs little stack is safe.
    mode_ = resolution::symbol_table;
    return;
  }
  // With 100 KiB left the dynamic symbol table is used; with 4 KiB nothing is looked up.
  if (left < engine_stack) {
    mode_ = left >= symbol_table_stack ? resolution::symbol_table : resolution::address_only;
    return;
  }
  engine_ = shared_session::acquire();
  shared_ = engine_ != nullptr;
  // shared_ records where the engine came from, since the destructor must release a borrowed
  // session but close its own. If both attempts fail, mode_ stays none.
  if (!shared_) engine_ = os::current.open_engine();
  if (engine_ != nullptr) mode_ = resolution::engine;
}

connection::~connection() {
  if (shared_) {
    shared_session::release();
  } else if (engine_ != nullptr) {
    os::current.close_engine(engine_);
  }
}

symbol_parts connection::name(const void* address) const {
  std::string full;
  switch (mode_) {
    case resolution::engine:
      if (!os::current.symbol_name(engine_, address, full)) return symbol_parts();
      break;
    case resolution::symbol_table:
      if (!os::current.dynamic_symbol(address, full)) return symbol_parts();
      break;
    case resolution::address_only:
    case resolution::none:
      return symbol_parts();
  }
  return split_symbol_name(full);
}

source_position connection::source(const void* address) const {
  source_position where;
  if (mode_ != resolution::engine || !os::current.source_location(engine_, address, where.file, where.line)) {
    return source_position();
  }
  return where;
}

unsigned int connection::line(const void* address) const noexcept {
  unsigned int line = 0;
  if (mode_ != resolution::engine || !os::current.source_line(engine_, address, line)) return 0;
  return line;
}

}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
