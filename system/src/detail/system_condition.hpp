// The portable condition of a system error number.
#ifndef ZORVIC_SYSTEM_SRC_DETAIL_SYSTEM_CONDITION_HPP
#define ZORVIC_SYSTEM_SRC_DETAIL_SYSTEM_CONDITION_HPP

namespace zorvic {
namespace system {
namespace detail {

struct condition_mapping {
  bool generic;  // true: `value` of the generic category; false: the number stays a system value
  int value;
};

// post: the generic condition of system error number `ev`, or {false, ev} when it has none. Pure.
condition_mapping map_system_error(int ev) noexcept;

}  // namespace detail
}  // namespace system
}  // namespace zorvic

#endif  // ZORVIC_SYSTEM_SRC_DETAIL_SYSTEM_CONDITION_HPP
