/*
 * Answers the lookups of one exported call by the means the constructor picks from the stack left:
 * the engine, the dynamic symbol table or nothing. look_up fills only the missing parts of an
 * address's memo entry and returns that entry, so a repeated question costs no second search.
 * Engine and memo belong together, both the shared session's or both the connection's own, and the
 * destructor releases or closes the engine accordingly.
 */
#include "detail/connection.hpp"

#include <utility>

#include "detail/shared_session.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {

symbol_parts split_symbol_name(const std::string& full) {
  symbol_parts parts;
  const std::string::size_type bang = full.find('!');
  if (bang == std::string::npos) {
    parts.module = full;
  } else {
    parts.module.assign(full, 0, bang);
    parts.function.assign(full, bang + 1, std::string::npos);
  }
  return parts;
}

connection::connection() noexcept : memo_(&own_memo_) {
  const std::size_t left = os::current.stack_left();
  if (left == os::unknown_stack) {
    // A stack the program switched to itself (a coroutine's, say): its size is unknown, so only
    // what needs little stack is safe.
    mode_ = resolution::symbol_table;
    return;
  }
  // With 100 KiB left, the engine's 192 KiB are missing but the symbol table's 8 KiB are there;
  // with 4 KiB, nothing is looked up.
  if (left < engine_stack) {
    mode_ = left >= symbol_table_stack ? resolution::symbol_table : resolution::address_only;
    return;
  }
  engine_ = shared_session::acquire(memo_);
  shared_ = engine_ != nullptr;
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

symbol_parts connection::find_name(const void* address) const {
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

const lookup_answers& connection::look_up(const void* address, unsigned parts) const {
  lookup_answers& known = memo_->at(address);
  const bool engine = mode_ == resolution::engine;
  // The flag is set after the answer is stored, so a std::bad_alloc leaves the part unknown and a
  // later call tries again. A failed lookup is remembered as empty.
  if ((parts & name_part) != 0 && !known.named) {
    known.symbol = find_name(address);
    known.named = true;
  }
  if ((parts & source_part) != 0 && !known.placed) {
    source_position where;
    if (engine && !os::current.source_location(engine_, address, where.file, where.line))
      where = source_position();
    known.where = std::move(where);
    // A full position includes the line, so a later line_part finds it known; a line alone leaves
    // placed unset.
    known.placed = known.lined = true;
  }
  if ((parts & line_part) != 0 && !known.lined) {
    unsigned int line = 0;
    if (engine && !os::current.source_line(engine_, address, line)) line = 0;
    known.where.line = line;
    known.lined = true;
  }
  if ((parts & chain_part) != 0 && !known.chained) {
    std::vector<inlined_call> chain;
    if (engine && !os::current.inlined_calls(engine_, address, chain)) chain.clear();
    known.chain = std::move(chain);
    known.chained = true;
  }
  return known;
}

}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
