// The allocation failure of every resource: a std::bad_alloc whose text is "bad allocation".
#ifndef ZORVIC_CONTAINER_SRC_PMR_DETAIL_BAD_ALLOC_HPP
#define ZORVIC_CONTAINER_SRC_PMR_DETAIL_BAD_ALLOC_HPP

namespace zorvic {
namespace container {
namespace pmr {
namespace detail {

[[noreturn]] void throw_bad_alloc();

}  // namespace detail
}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_PMR_DETAIL_BAD_ALLOC_HPP
