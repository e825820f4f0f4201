// optional_last_value<R>: calls every slot in order and returns the last result, or an empty
// std::optional when no slot was called (where last_value<R> throws no_slots_error).
#ifndef ZORVIC_SIGNALS_OPTIONAL_LAST_VALUE_HPP
#define ZORVIC_SIGNALS_OPTIONAL_LAST_VALUE_HPP

#include <optional>

#include "zorvic/signals/last_value.hpp"

namespace zorvic {
namespace signals {

template <class R>
struct optional_last_value {
  using result_type = std::optional<R>;

  template <class InputIterator>
  std::optional<R> operator()(InputIterator first, InputIterator last) const {
    std::optional<R> value;
    for (; first != last; ++first) value.emplace(*first);  // calls the slot
    return value;
  }
};

// Nothing to return: calls every slot, as last_value<void> does.
template <>
struct optional_last_value<void> : last_value<void> {};

}  // namespace signals
}  // namespace zorvic

#endif  // ZORVIC_SIGNALS_OPTIONAL_LAST_VALUE_HPP
