// slot<SlotFunction>: a callable ready to be connected, with the trackable objects it refers to.
//
// A slot made from a member function and a pointer or reference to an object derived from
// trackable tracks that object; track() adds more. Every copy of a slot shares the same data: the
// tracked objects and the connection made for them, which breaks as soon as one of the objects
// is destroyed (is_active() then turns false and connecting the slot connects nothing).
#ifndef ZORVIC_SIGNALS_SLOT_HPP
#define ZORVIC_SIGNALS_SLOT_HPP

#include <any>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "zorvic/function.hpp"
#include "zorvic/signals/detail/slot_base.hpp"
#include "zorvic/signals/trackable.hpp"

namespace zorvic {
namespace signals {

template <class Signature, class Combiner, class Group, class GroupCompare>
class signal;

namespace detail {

template <class SlotFunction>
struct slot_function_traits;

template <class R, class... Args>
struct slot_function_traits<zorvic::function<R(Args...)>> {
  // The callable as stored: a callable returning a value becomes one returning nothing when the
  // signal's slots return nothing (the wrapper itself cannot discard a result).
  template <class F>
  static zorvic::function<R(Args...)> make(F&& f) {
    using D = std::decay_t<F>;
    if constexpr (std::is_void<R>::value && !std::is_void<std::invoke_result_t<D&, Args...>>::value) {
      return [g = D(std::forward<F>(f))](Args... args) mutable {
        (void)std::invoke(g, std::forward<Args>(args)...);
      };
    } else {
      return zorvic::function<R(Args...)>(std::forward<F>(f));
    }
  }
};

template <class T>
constexpr bool is_trackable = std::is_convertible<const T*, const trackable*>::value;

}  // namespace detail

template <class SlotFunction>
class slot : public detail::slot_base {
 public:
  using slot_function_type = SlotFunction;

  // Any callable the slot function type can hold.
  template <class F, class = std::enable_if_t<!std::is_base_of<detail::slot_base, std::decay_t<F>>::value &&
                                              !std::is_member_function_pointer<std::decay_t<F>>::value>>
  slot(F&& f) : function_(detail::slot_function_traits<SlotFunction>::make(std::forward<F>(f))) {
    using D = std::decay_t<F>;
    data_ = std::make_shared<data_t>();
    // A reference to a trackable function object: the slot refers to that very object.
    if constexpr (is_reference_wrapper<D>::value) {
      using T = typename D::type;
      if constexpr (detail::is_trackable<T>) bind(&f.get());
    }
    create_connection();
  }

  // Moving a slot copies it: a moved-from slot keeps its function, so connecting it later stores
  // a real function (the emission reaches stored functions without testing them).
  slot(const slot& other) = default;
  slot& operator=(const slot& other) = default;

  // A member function called on *object (object a pointer) or on object (a reference); an
  // object derived from trackable is tracked.
  template <class Member, class Object,
            class = std::enable_if_t<std::is_member_function_pointer<Member>::value>>
  slot(Member member, Object&& object)
      : function_(detail::slot_function_traits<SlotFunction>::make(bind_member(member, address_of(object)))) {
    data_ = std::make_shared<data_t>();
    using T = std::remove_pointer_t<decltype(address_of(object))>;
    if constexpr (detail::is_trackable<T>) bind(address_of(object));
    create_connection();
  }

  // Adds obj to the objects whose destruction breaks the slot's connection. The connection made
  // so far is remade with the new object (unless one of the tracked objects is already gone).
  // A connection a signal has taken over keeps the objects it had; the slot gets a fresh one
  // bound to all of them, so that obj going before the next connect is seen then.
  slot& track(const trackable& obj) {
    connection& watch = data_->watch_connection;
    if (!watch.connected()) return *this;
    if (watch_record()->owner_data == nullptr) {
      watch.disconnect();  // unbinds the objects bound to the connection being replaced
    }
    data_->bound_objects.push_back(&obj);
    create_connection();
    return *this;
  }

  // The slot function, held type-erased as the signal stores it.
  const std::any& get_slot_function() const { return function_; }

 private:
  template <class Signature, class Combiner, class Group, class GroupCompare>
  friend class signal;

  template <class T>
  struct is_reference_wrapper : std::false_type {};
  template <class T>
  struct is_reference_wrapper<std::reference_wrapper<T>> : std::true_type {};

  template <class T>
  static T* address_of(T* p) {
    return p;
  }
  template <class T, class = std::enable_if_t<!std::is_pointer<std::decay_t<T>>::value>>
  static std::remove_reference_t<T>* address_of(T&& r) {
    return std::addressof(r);
  }

  template <class Member, class T>
  static auto bind_member(Member member, T* object) {
    return [member, object](auto&&... args) -> decltype(auto) {
      return (object->*member)(std::forward<decltype(args)>(args)...);
    };
  }

  void bind(const trackable* object) { data_->bound_objects.push_back(object); }

  // Makes the slot ready for one more signal. False when a tracked object is gone: such a slot
  // is never stored.
  bool prepare_connection() const {
    slot& self = const_cast<slot&>(*this);
    const connection& watch = data_->watch_connection;
    if (!watch.connected()) {
      // A broken connection with tracked objects may mean that one of them is gone.
      if (!data_->bound_objects.empty()) return false;
      self.create_connection();
    } else if (watch_record()->owner_data != nullptr) {
      // Already attached to a signal (and still connected, so every object is alive).
      self.create_connection();
    }
    return true;
  }

  std::any function_;  // holds a SlotFunction
};

}  // namespace signals
}  // namespace zorvic

#endif  // ZORVIC_SIGNALS_SLOT_HPP
