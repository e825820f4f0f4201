// Where a contract failed, as handed to the failure handlers. The library passes it through and
// never interprets it.
#ifndef ZORVIC_CONTRACT_FROM_HPP
#define ZORVIC_CONTRACT_FROM_HPP

namespace zorvic {
namespace contract {

enum from {
  from_constructor,
  from_destructor,
  from_member_function,
  from_static_member_function,
  from_free_function,
};

}  // namespace contract
}  // namespace zorvic

#endif  // ZORVIC_CONTRACT_FROM_HPP
