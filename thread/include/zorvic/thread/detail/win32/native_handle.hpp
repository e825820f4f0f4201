// Windows: a handle is the kernel's HANDLE itself, closed with CloseHandle and duplicated with
// DuplicateHandle; events are kernel events. Nothing needs translating.
#ifndef ZORVIC_THREAD_DETAIL_WIN32_NATIVE_HANDLE_HPP
#define ZORVIC_THREAD_DETAIL_WIN32_NATIVE_HANDLE_HPP
#endif  // ZORVIC_THREAD_DETAIL_WIN32_NATIVE_HANDLE_HPP
