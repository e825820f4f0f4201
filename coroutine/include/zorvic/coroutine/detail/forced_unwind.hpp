// The unwind of a suspended generator body, raised on the body's own stack when its generator
// is destroyed.
#ifndef ZORVIC_COROUTINE_DETAIL_FORCED_UNWIND_HPP
#define ZORVIC_COROUTINE_DETAIL_FORCED_UNWIND_HPP

#include "zorvic/coroutine/config.hpp"

namespace zorvic {
namespace coroutines {
namespace detail {

// The exception object of the unwind; deliberately no std::exception, so that handlers for
// those let it pass. Handlers of a type do not see it (but for abi::__forced_unwind, which every
// forced unwind matches): catch (...) does, and must rethrow it.
struct forced_unwind {};

// Unwinds the calling stack up to the nearest catch (...), running the destructors of every
// frame in between, as a thrown forced_unwind would, but without the search for a handler that
// a throw does first: one walk over the frames. catch (...) handlers see it as the current
// exception (std::current_exception() is a forced_unwind, std::uncaught_exceptions() counts it
// while it is in flight) and `throw;` goes on with it; a handler that does not rethrow ends it.
// post: returns only when the runtime failed to unwind (no handler, no unwind tables).
ZORVIC_COROUTINE_DECL int raise_forced_unwind();

}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_DETAIL_FORCED_UNWIND_HPP
