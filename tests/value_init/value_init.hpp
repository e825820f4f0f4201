// What a user writes around a class of the collection: a member of an aggregate initialised by
// empty braces, a braced aggregate returned from a function, a member with `= {}`. Each
// copy-list-initialises the member from {}, which an explicit default constructor refuses (Clang
// stops; GCC warns), so that every class default-constructible without arguments must have a
// non-explicit default constructor. A class that fails makes this file's users fail to compile.
#ifndef ZORVIC_TESTS_VALUE_INIT_HPP
#define ZORVIC_TESTS_VALUE_INIT_HPP

namespace value_init {

template <class T>
struct holder {
  T member;
};

template <class T>
holder<T> make_holder() {
  return {};
}

template <class T>
struct defaulted {
  T member = {};
};

// Every form once; each object is handed to check, which looks at its state.
template <class T, class Check>
void each_form(Check check) {
  holder<T> braced{};
  check(braced.member);
  holder<T> returned = make_holder<T>();
  check(returned.member);
  defaulted<T> with_initializer;
  check(with_initializer.member);
}

}  // namespace value_init

#endif  // ZORVIC_TESTS_VALUE_INIT_HPP
