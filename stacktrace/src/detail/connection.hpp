// A connection to the symbol engine: opened at the start of every exported call, closed before
// it returns; one connection serves all frames of a trace. Nothing is cached between calls.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_CONNECTION_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_CONNECTION_HPP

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

class connection : private zorvic::noncopyable {
 public:
  connection() noexcept : engine_(os::current.open_engine()) {}
  ~connection() {
    if (engine_ != nullptr) os::current.close_engine(engine_);
  }

  // The connection is usable exactly when the engine could be opened.
  bool ready() const noexcept { return engine_ != nullptr; }

  // Not ready, or no module at the address: both parts empty.
  symbol_parts name(const void* address) const;
  // Not ready, or no line information: empty file and line 0.
  source_position source(const void* address) const;
  // Not ready, or no line information: 0.
  unsigned int line(const void* address) const noexcept;

 private:
  os::engine* engine_;
};

}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_CONNECTION_HPP
