// The answers a session has given, by lookup address. A session answers every address the same
// way for as long as it lives (its modules are fixed when it opens), so the session a symbol
// cache keeps remembers them: a trace of frames seen before costs a table look-up per frame.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_LOOKUP_MEMO_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_LOOKUP_MEMO_HPP

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "zorvic/stacktrace/frame.hpp"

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

// What is known of one address; each part is filled by the first lookup that needs it.
struct lookup_answers {
  bool named = false;    // `symbol` is known
  bool placed = false;   // `where` is known, file and line
  bool lined = false;    // `where.line` is known
  bool chained = false;  // `chain` is known
  symbol_parts symbol;
  source_position where;
  std::vector<inlined_call> chain;
};

class lookup_memo {
 public:
  // So many addresses at most are remembered; the next one starts the memo afresh (a program
  // whose traces reach more distinct addresses pays for their lookups again, nothing else).
  static constexpr std::size_t max_entries = 16 * 1024;

  // The answers for `address`, empty when it is new; valid until the next call. Throws only
  // std::bad_alloc.
  lookup_answers& at(const void* address);

  void clear() noexcept { entries_.clear(); }

 private:
  std::unordered_map<const void*, lookup_answers> entries_;
};

}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_LOOKUP_MEMO_HPP
