// POSIX: the process heap is the C library's malloc/free (every library and the program share
// one), so a record made in a program may be freed by the thread library.
#ifndef ZORVIC_THREAD_DETAIL_POSIX_PROCESS_HEAP_HPP
#define ZORVIC_THREAD_DETAIL_POSIX_PROCESS_HEAP_HPP

#include <cstddef>
#include <cstdlib>

namespace zorvic {
namespace detail {

// post: `bytes` bytes aligned for any fundamental type, or null when the heap is exhausted.
inline void* process_heap_allocate(std::size_t bytes) noexcept { return std::malloc(bytes); }

// pre: p is null or a process_heap_allocate() result not yet freed.
inline void process_heap_free(void* p) noexcept { std::free(p); }

}  // namespace detail
}  // namespace zorvic

#endif  // ZORVIC_THREAD_DETAIL_POSIX_PROCESS_HEAP_HPP
