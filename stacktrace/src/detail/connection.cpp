#include "detail/connection.hpp"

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

symbol_parts connection::name(const void* address) const {
  std::string full;
  if (!ready() || !os::current.symbol_name(engine_, address, full)) return symbol_parts();
  return split_symbol_name(full);
}

source_position connection::source(const void* address) const {
  source_position where;
  if (!ready() || !os::current.source_location(engine_, address, where.file, where.line)) {
    return source_position();
  }
  return where;
}

unsigned int connection::line(const void* address) const noexcept {
  unsigned int line = 0;
  if (!ready() || !os::current.source_line(engine_, address, line)) return 0;
  return line;
}

}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
