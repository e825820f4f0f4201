// The engine session that symbol_cache objects keep for the whole process.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_SHARED_SESSION_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_SHARED_SESSION_HPP

#include "detail/lookup_memo.hpp"
#include "detail/os.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace shared_session {

// A symbol_cache begins.
void join() noexcept;

// A symbol_cache ends; when it was the last one, the session is closed.
void leave() noexcept;

// pre: none.
// post: null when no symbol_cache exists, when the calling thread already holds the session (a
//       signal handler interrupted a lookup of its own thread) or when no session can be opened;
//       else the session, locked for the caller until release(), rebuilt first when modules were
//       loaded or unloaded since it was opened; `memo` then points at the answers the session
//       has given (kept as long as it lives), else it is left as it is.
os::engine* acquire(lookup_memo*& memo) noexcept;

// pre: the calling thread holds the session from acquire().
void release() noexcept;

}  // namespace shared_session
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_SHARED_SESSION_HPP
