// The common throwing routine. ZORVIC_THROW_EXCEPTION(e) throws `e` so that the caught object is
// also a zorvic::exception recording the throw location (file, line, function), to which error
// information can be attached; it can be caught as the type of `e` or any of its bases.
#ifndef ZORVIC_THROW_EXCEPTION_HPP
#define ZORVIC_THROW_EXCEPTION_HPP

#include <type_traits>
#include <utility>

#include "zorvic/config.hpp"
#include "zorvic/exception.hpp"

namespace zorvic {

struct source_location {
  const char* file = nullptr;
  int line = -1;
  const char* function = nullptr;
};

// The thrown type for an E that is not already a zorvic::exception.
template <class E>
class ZORVIC_SYMBOL_VISIBLE wrapexcept : public E, public exception {
 public:
  explicit wrapexcept(const E& e) : E(e) {}
  explicit wrapexcept(E&& e) : E(std::move(e)) {}
};

template <class E>
[[noreturn]] void throw_exception(const E& e, const source_location& where) {
  using D = std::decay_t<E>;
  if constexpr (std::is_base_of<exception, D>::value) {
    D copy(e);
    copy.set_throw_location(where.file, where.line, where.function);
    throw copy;
  } else {
    wrapexcept<D> wrapped(e);
    wrapped.set_throw_location(where.file, where.line, where.function);
    throw wrapped;
  }
}

template <class E>
[[noreturn]] void throw_exception(const E& e) {
  throw_exception(e, source_location{});
}

}  // namespace zorvic

// The location of the expanding line, as a zorvic::source_location.
#define ZORVIC_SOURCE_LOCATION (::zorvic::source_location{__FILE__, __LINE__, ZORVIC_CURRENT_FUNCTION})

#define ZORVIC_THROW_EXCEPTION(e) ::zorvic::throw_exception((e), ZORVIC_SOURCE_LOCATION)

#endif  // ZORVIC_THROW_EXCEPTION_HPP
