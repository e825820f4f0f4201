// An opt-in cache of the symbol engine's session.
//
//   zorvic::stacktrace::symbol_cache cache;  // for as long as traces should be fast
//   std::cout << zorvic::stacktrace::stacktrace();
#ifndef ZORVIC_STACKTRACE_SYMBOL_CACHE_HPP
#define ZORVIC_STACKTRACE_SYMBOL_CACHE_HPP

#include "zorvic/stacktrace/config.hpp"

namespace zorvic {
namespace stacktrace {

// Without a symbol_cache, every lookup and every trace text opens its own session with the
// symbol engine and closes it before returning: nothing is kept, and each call reads the
// modules' symbol and line tables again. While at least one symbol_cache exists anywhere in the
// process, the calls of all threads share one session instead, opened by the first call that
// needs it; the session follows the modules loaded and unloaded since its last use (the next
// call rebuilds it), and everything it holds is released when the last symbol_cache ends.
// Calls through the shared session are serialised: one thread resolves at a time. The no-op
// backend's symbol_cache does nothing.
class symbol_cache {
 public:
  ZORVIC_STACKTRACE_DECL symbol_cache() noexcept;
  ZORVIC_STACKTRACE_DECL ~symbol_cache();

  symbol_cache(const symbol_cache&) = delete;
  symbol_cache& operator=(const symbol_cache&) = delete;
};

}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SYMBOL_CACHE_HPP
