// Where thread records live: the process heap. One implementation per system, chosen here.
#ifndef ZORVIC_THREAD_DETAIL_PROCESS_HEAP_HPP
#define ZORVIC_THREAD_DETAIL_PROCESS_HEAP_HPP

#include "zorvic/config.hpp"

#if defined(ZORVIC_OS_POSIX)
#  include "zorvic/thread/detail/posix/process_heap.hpp"
#elif defined(ZORVIC_OS_WINDOWS)
#  include "zorvic/thread/detail/win32/process_heap.hpp"
#else
#  error "zorvic thread: no process heap for this operating system"
#endif

#endif  // ZORVIC_THREAD_DETAIL_PROCESS_HEAP_HPP
