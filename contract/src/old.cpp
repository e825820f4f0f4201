// The non-template part of old values.
#include "zorvic/contract/old.hpp"

namespace zorvic {
namespace contract {

old_value null_old() { return old_value(); }

old_pointer make_old(const old_value& old) { return old_pointer(nullptr, old); }

old_pointer make_old(virtual_* v, const old_value& old) { return old_pointer(v, old); }

}  // namespace contract
}  // namespace zorvic
