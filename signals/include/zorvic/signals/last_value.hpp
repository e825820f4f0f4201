// last_value<R>: the default combiner. Calls every slot in order and returns the last result.
#ifndef ZORVIC_SIGNALS_LAST_VALUE_HPP
#define ZORVIC_SIGNALS_LAST_VALUE_HPP

#include <stdexcept>
#include <utility>

#include "zorvic/config.hpp"

namespace zorvic {
namespace signals {

// Thrown by last_value<R> (R not void) when no slot was called, so that there is no result.
class ZORVIC_SYMBOL_VISIBLE no_slots_error : public std::runtime_error {
 public:
  no_slots_error() : std::runtime_error("zorvic::signals::last_value: no slot was called") {}
};

template <class R>
struct last_value {
  using result_type = R;

  template <class InputIterator>
  R operator()(InputIterator first, InputIterator last) const {
    if (first == last) throw no_slots_error();
    for (;;) {
      R value = *first;  // calls the slot
      if (++first == last) return value;
    }
  }
};

template <>
struct last_value<void> {
  using result_type = void;

  template <class InputIterator>
  void operator()(InputIterator first, InputIterator last) const {
    for (; first != last; ++first) (void)*first;
  }
};

}  // namespace signals
}  // namespace zorvic

#endif  // ZORVIC_SIGNALS_LAST_VALUE_HPP
