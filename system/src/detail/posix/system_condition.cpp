// POSIX: system error numbers are errno values already, so each is its own generic condition.
#include "detail/system_condition.hpp"

namespace zorvic {
namespace system {
namespace detail {

condition_mapping map_system_error(int ev) noexcept { return {true, ev}; }

}  // namespace detail
}  // namespace system
}  // namespace zorvic
