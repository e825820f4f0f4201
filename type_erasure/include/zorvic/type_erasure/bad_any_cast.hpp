// bad_any_cast: a lookup found nothing for the requested types. what() is "bad cast".
#ifndef ZORVIC_TYPE_ERASURE_BAD_ANY_CAST_HPP
#define ZORVIC_TYPE_ERASURE_BAD_ANY_CAST_HPP

#include <typeinfo>

#include "zorvic/config.hpp"

namespace zorvic {
namespace type_erasure {

// The standard library's bad_cast carries no text here, so the text is returned by what().
class ZORVIC_SYMBOL_VISIBLE bad_any_cast : public std::bad_cast {
 public:
  bad_any_cast() noexcept = default;
  const char* what() const noexcept override { return "bad cast"; }
};

}  // namespace type_erasure
}  // namespace zorvic

#endif  // ZORVIC_TYPE_ERASURE_BAD_ANY_CAST_HPP
