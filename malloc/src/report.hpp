// The end of a process that handed the allocator something that is no live block of it.
#ifndef ZORVIC_MALLOC_SRC_REPORT_HPP
#define ZORVIC_MALLOC_SRC_REPORT_HPP

namespace zorvic {
namespace process_heap {

// Writes "zorvic_malloc: <function>(): <what> <pointer>" as one line to stderr (without
// allocating) and ends the process through abort().
[[noreturn, gnu::cold]] void fatal(const char* function, const char* what, const void* pointer) noexcept;

}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_REPORT_HPP
