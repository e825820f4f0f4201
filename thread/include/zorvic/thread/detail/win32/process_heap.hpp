// Windows: records live on the process heap (GetProcessHeap), which every module of the process
// shares, so a record made in a program may be freed by the thread library or another DLL.
//
// The three calls are declared here exactly as the system headers declare them, so that this
// header does not bring <windows.h> and its macros (min, max, ...) into every user's code.
#ifndef ZORVIC_THREAD_DETAIL_WIN32_PROCESS_HEAP_HPP
#define ZORVIC_THREAD_DETAIL_WIN32_PROCESS_HEAP_HPP

#include <cstddef>

extern "C" {
__declspec(dllimport) void* __stdcall GetProcessHeap(void);
__declspec(dllimport) void* __stdcall HeapAlloc(void* heap, unsigned long flags, unsigned long bytes);
__declspec(dllimport) int __stdcall HeapFree(void* heap, unsigned long flags, void* memory);
}

static_assert(sizeof(unsigned long) == sizeof(std::size_t), "the heap calls take a SIZE_T of 32 bits");

namespace zorvic {
namespace detail {

// post: `bytes` bytes aligned for any fundamental type (8 bytes on i386), or null when the heap
//       is exhausted.
inline void* process_heap_allocate(std::size_t bytes) noexcept {
  return ::HeapAlloc(::GetProcessHeap(), 0, static_cast<unsigned long>(bytes));
}

// pre: p is null or a process_heap_allocate() result not yet freed.
inline void process_heap_free(void* p) noexcept {
  if (p != nullptr) ::HeapFree(::GetProcessHeap(), 0, p);
}

}  // namespace detail
}  // namespace zorvic

#endif  // ZORVIC_THREAD_DETAIL_WIN32_PROCESS_HEAP_HPP
