// What the header-only coroutine front end needs from the operating system: stack memory with a
// guard page. One implementation per system, chosen here and nowhere else.
#ifndef ZORVIC_COROUTINE_DETAIL_STACK_MEMORY_HPP
#define ZORVIC_COROUTINE_DETAIL_STACK_MEMORY_HPP

#include "zorvic/config.hpp"

#if defined(ZORVIC_OS_POSIX)
#  include "zorvic/coroutine/detail/posix/stack_memory.hpp"
#else
#  error "zorvic coroutine: no stack memory for this operating system"
#endif

#endif  // ZORVIC_COROUTINE_DETAIL_STACK_MEMORY_HPP
