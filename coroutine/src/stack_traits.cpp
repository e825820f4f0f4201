#include "zorvic/coroutine/stack_traits.hpp"

#include "detail/page_size.hpp"  // this library's own copy of the cache (see CMakeLists.txt)

namespace zorvic {
namespace coroutines {

bool stack_traits::is_unbounded() noexcept { return true; }

std::size_t stack_traits::page_size() noexcept { return context::detail::cached_page_size(); }

std::size_t stack_traits::default_size() noexcept { return 65536; }

std::size_t stack_traits::minimum_size() noexcept { return 4096; }

std::size_t stack_traits::maximum_size() noexcept { return 1073741824; }

stack_traits& stack_traits::operator=(const stack_traits&) noexcept { return *this; }

}  // namespace coroutines
}  // namespace zorvic
