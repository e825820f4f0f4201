// How large a coroutine's stack may and should be, for stack allocators. The coroutine library
// keeps its own copy (own page-size cache); only the default size differs from the execution
// context library's.
#ifndef ZORVIC_COROUTINE_STACK_TRAITS_HPP
#define ZORVIC_COROUTINE_STACK_TRAITS_HPP

#include <cstddef>

#include "zorvic/coroutine/config.hpp"

namespace zorvic {
namespace coroutines {

struct ZORVIC_COROUTINE_DECL stack_traits {
  // Stacks may grow without limit (true), although maximum_size() still names 1 GiB.
  static bool is_unbounded() noexcept;
  // The page size in bytes, read from the operating system once per library and process.
  static std::size_t page_size() noexcept;
  // 65536 (64 KiB): the size used when the caller names none.
  static std::size_t default_size() noexcept;
  // 4096.
  static std::size_t minimum_size() noexcept;
  // 1073741824 (1 GiB).
  static std::size_t maximum_size() noexcept;

  stack_traits() noexcept = default;
  stack_traits(const stack_traits&) noexcept = default;
  // Does nothing (the structure is empty) and returns *this.
  stack_traits& operator=(const stack_traits&) noexcept;
};

}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_STACK_TRAITS_HPP
