// Windows: records live on the process heap (GetProcessHeap), which every module of the process
// shares, so a record made in a program may be freed by the thread library or another DLL.
//
// The three calls are declared here exactly as the system headers declare them, so that this
// header does not bring <windows.h> and its macros (min, max, ...) into every user's code.
#ifndef ZORVIC_THREAD_DETAIL_WIN32_PROCESS_HEAP_HPP
#define ZORVIC_THREAD_DETAIL_WIN32_PROCESS_HEAP_HPP

#include <cstddef>
#include <type_traits>

namespace zorvic {
namespace detail {
// The system's SIZE_T (ULONG_PTR): unsigned long on 32-bit Windows, unsigned long long on 64-bit,
// where long keeps 32 bits (LLP64). The flags are a DWORD, unsigned long on both.
typedef std::conditional<sizeof(void*) == 8, unsigned long long, unsigned long>::type win32_size_t;
static_assert(sizeof(win32_size_t) == sizeof(std::size_t), "SIZE_T has the width of size_t");
}  // namespace detail
}  // namespace zorvic

extern "C" {
__declspec(dllimport) void* __stdcall GetProcessHeap(void);
__declspec(dllimport) void* __stdcall HeapAlloc(void* heap, unsigned long flags,
                                                zorvic::detail::win32_size_t bytes);
__declspec(dllimport) int __stdcall HeapFree(void* heap, unsigned long flags, void* memory);
}

namespace zorvic {
namespace detail {

// post: `bytes` bytes aligned for any fundamental type (8 bytes on 32-bit Windows, 16 on 64-bit),
//       or null when the heap is exhausted.
inline void* process_heap_allocate(std::size_t bytes) noexcept {
  return ::HeapAlloc(::GetProcessHeap(), 0, bytes);
}

// pre: p is null or a process_heap_allocate() result not yet freed.
inline void process_heap_free(void* p) noexcept {
  if (p != nullptr) ::HeapFree(::GetProcessHeap(), 0, p);
}

}  // namespace detail
}  // namespace zorvic

#endif  // ZORVIC_THREAD_DETAIL_WIN32_PROCESS_HEAP_HPP
