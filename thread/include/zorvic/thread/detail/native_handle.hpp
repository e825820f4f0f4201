// What an operating-system handle is on this system: the one place that knows, chosen here.
#ifndef ZORVIC_THREAD_DETAIL_NATIVE_HANDLE_HPP
#define ZORVIC_THREAD_DETAIL_NATIVE_HANDLE_HPP

#include "zorvic/config.hpp"

#if defined(ZORVIC_OS_POSIX)
#  include "zorvic/thread/detail/posix/native_handle.hpp"
#elif defined(ZORVIC_OS_WINDOWS)
#  include "zorvic/thread/detail/win32/native_handle.hpp"
#else
#  error "zorvic thread: no handle meaning for this operating system"
#endif

#endif  // ZORVIC_THREAD_DETAIL_NATIVE_HANDLE_HPP
