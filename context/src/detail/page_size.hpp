// The process-wide page-size cache of one library. Each library that has stack traits compiles
// page_size.cpp into itself, so each has its own cache and once flag.
#ifndef ZORVIC_CONTEXT_SRC_DETAIL_PAGE_SIZE_HPP
#define ZORVIC_CONTEXT_SRC_DETAIL_PAGE_SIZE_HPP

#include <cstddef>

namespace zorvic {
namespace context {
namespace detail {

// post: the operating system's page size, asked for once per library and process; after the
//       first completed call, one comparison and one load.
std::size_t cached_page_size() noexcept;

}  // namespace detail
}  // namespace context
}  // namespace zorvic

#endif  // ZORVIC_CONTEXT_SRC_DETAIL_PAGE_SIZE_HPP
