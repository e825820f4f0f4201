// An identity of the calling thread that the compiler cannot carry across a coroutine switch:
// the call is opaque (compiled into the library), unlike pthread_self() or
// std::this_thread::get_id(), which the C library declares as depending on nothing.
#ifndef ZORVIC_COROUTINE_DETAIL_THREAD_TOKEN_HPP
#define ZORVIC_COROUTINE_DETAIL_THREAD_TOKEN_HPP

#include "zorvic/coroutine/config.hpp"

namespace zorvic {
namespace coroutines {
namespace detail {

// post: an address unique to the calling thread among the threads alive; never null.
ZORVIC_COROUTINE_DECL const void* current_thread_token() noexcept;

}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_DETAIL_THREAD_TOKEN_HPP
