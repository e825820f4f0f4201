// The process-wide registry of functions keyed by lists of types.
//
// detail::register_function_impl(key, f) records f for the key unless the key is present (the
// first registration stays; later ones change nothing). detail::lookup_function_impl(key) returns
// the function recorded for the key or throws bad_any_cast ("bad cast"). A key is a sequence of
// std::type_info addresses: two keys are equal when they have the same addresses in the same
// order, so a type is identified by the identity of its type_info object (a type whose type_info
// is duplicated in two shared objects makes two keys). Both may be called from any thread:
// lookups run in parallel, a registration runs alone.
//
// The typed layer puts the function's own type first in the key, so a lookup with another
// signature finds nothing instead of a function of the wrong type:
//
//   int add(int, int);
//   zorvic::type_erasure::register_function<int, int>(&add);
//   int (*f)(int, int) = zorvic::type_erasure::lookup_function<int(int, int), int, int>();
#ifndef ZORVIC_TYPE_ERASURE_REGISTER_BINDING_HPP
#define ZORVIC_TYPE_ERASURE_REGISTER_BINDING_HPP

#include <type_traits>
#include <typeinfo>
#include <vector>

#include "zorvic/type_erasure/bad_any_cast.hpp"
#include "zorvic/type_erasure/config.hpp"

namespace zorvic {
namespace type_erasure {
namespace detail {

ZORVIC_TYPE_ERASURE_DECL void register_function_impl(const std::vector<const std::type_info*>& key,
                                                     void (*f)());
ZORVIC_TYPE_ERASURE_DECL void (*lookup_function_impl(const std::vector<const std::type_info*>& key))();

// {&typeid(F), &typeid(Types)...}
template <class F, class... Types>
std::vector<const std::type_info*> typed_key() {
  return {&typeid(F), &typeid(Types)...};
}

}  // namespace detail

// Registers `f` for the types Types... (and its own type); the first registration stays.
template <class... Types, class F>
void register_function(F* f) {
  static_assert(std::is_function<F>::value, "register_function takes a pointer to a function");
  detail::register_function_impl(detail::typed_key<F, Types...>(), reinterpret_cast<void (*)()>(f));
}

// The function of type F registered for Types...; throws bad_any_cast when there is none.
template <class F, class... Types>
F* lookup_function() {
  static_assert(std::is_function<F>::value, "lookup_function names a function type");
  return reinterpret_cast<F*>(detail::lookup_function_impl(detail::typed_key<F, Types...>()));
}

}  // namespace type_erasure
}  // namespace zorvic

#endif  // ZORVIC_TYPE_ERASURE_REGISTER_BINDING_HPP
