/*
 * Finds or creates the entry for an address, emptying the whole table before a new one would
 * exceed max_entries.
 */
#include "detail/lookup_memo.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {

lookup_answers& lookup_memo::at(const void* address) {
  const auto found = entries_.find(address);
  if (found != entries_.end()) return found->second;
  if (entries_.size() >= max_entries) entries_.clear();
  return entries_[address];
}

}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
