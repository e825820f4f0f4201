/*
 * Answers stack-size queries with fixed constants, except the page size, which comes from a cache.
 */
#include "zorvic/context/stack_traits.hpp"

#include "detail/page_size.hpp"

namespace zorvic {
namespace context {

bool stack_traits::is_unbounded() noexcept { return true; }

std::size_t stack_traits::page_size() noexcept { return detail::cached_page_size(); }

std::size_t stack_traits::default_size() noexcept { return 131072; }

std::size_t stack_traits::minimum_size() noexcept { return 4096; }

// 1 GiB, returned even though is_unbounded() is true.
std::size_t stack_traits::maximum_size() noexcept { return 1073741824; }

// The class holds no data, so there is nothing to copy.
stack_traits& stack_traits::operator=(const stack_traits&) noexcept { return *this; }

}  // namespace context
}  // namespace zorvic
