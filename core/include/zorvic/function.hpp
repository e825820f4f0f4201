// zorvic::function<R(Args...)>: a copyable polymorphic function wrapper.
//
// Small callables (at most three pointers, nothrow-movable) live inside the wrapper; larger ones
// on the heap. The wrapper is two pointers of dispatch (invoke, manage) plus the buffer, and an
// empty wrapper has both null. Calling an empty wrapper throws bad_function_call.
#ifndef ZORVIC_FUNCTION_HPP
#define ZORVIC_FUNCTION_HPP

#include <cstddef>
#include <functional>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "zorvic/config.hpp"

namespace zorvic {

class ZORVIC_SYMBOL_VISIBLE bad_function_call : public std::runtime_error {
 public:
  bad_function_call() : std::runtime_error("call to empty zorvic::function") {}
};

template <class Signature>
class function;

namespace detail {
namespace function_ {

// The buffer's alignment is two words: enough for every fundamental type and no more than the
// heaps of the supported platforms give. It is not std::max_align_t's, which is not one value
// per platform: mingw-w64 has two definitions of it (16 and 8 bytes on i686), and which one a unit
// sees depends on whether <cstdint> or <cstddef> came first; Clang and GCC on i386 Linux give 8
// and 16. The wrapper sits inside exported classes, whose layout must not vary that way.
constexpr std::size_t buffer_alignment = 2 * sizeof(void*);
static_assert(alignof(long double) <= buffer_alignment && alignof(long long) <= buffer_alignment,
              "the buffer holds any fundamental type");

union storage {
  void* heap;
  alignas(buffer_alignment) unsigned char local[3 * sizeof(void*)];
};

enum class op { clone, move, destroy, type };

template <class F>
constexpr bool stored_locally =
    sizeof(F) <= sizeof(storage::local) &&
    alignof(F) <= alignof(storage) && std::is_nothrow_move_constructible<F>::value;

template <class F>
struct manager {
  static F* get(storage& s) noexcept {
    if constexpr (stored_locally<F>) {
      return std::launder(reinterpret_cast<F*>(s.local));
    } else {
      return static_cast<F*>(s.heap);
    }
  }
  template <class G>
  static void create(storage& s, G&& f) {
    if constexpr (stored_locally<F>) {
      ::new (static_cast<void*>(s.local)) F(std::forward<G>(f));
    } else {
      s.heap = new F(std::forward<G>(f));
    }
  }
  // clone: dst receives a copy of src; move: dst takes src's callable and src is left destroyed;
  // destroy: src's callable is destroyed; type: returns the callable's type_info.
  static const std::type_info* manage(op o, storage& src, storage* dst) {
    switch (o) {
      case op::clone:
        create(*dst, *get(src));
        break;
      case op::move:
        if constexpr (stored_locally<F>) {
          ::new (static_cast<void*>(dst->local)) F(std::move(*get(src)));
          get(src)->~F();
        } else {
          dst->heap = src.heap;
        }
        break;
      case op::destroy:
        if constexpr (stored_locally<F>) {
          get(src)->~F();
        } else {
          delete get(src);
        }
        break;
      case op::type:
        return &typeid(F);
    }
    return nullptr;
  }
};

template <class T>
struct is_zorvic_function : std::false_type {};
template <class S>
struct is_zorvic_function<function<S>> : std::true_type {};

// A null pointer, a null member pointer or an empty wrapper makes an empty wrapper.
template <class F>
bool is_null(const F& f) noexcept {
  if constexpr (std::is_pointer<F>::value || std::is_member_pointer<F>::value) {
    return f == nullptr;
  } else if constexpr (is_zorvic_function<F>::value) {
    return f.empty();
  } else {
    (void)f;
    return false;
  }
}

}  // namespace function_
}  // namespace detail

template <class R, class... Args>
class function<R(Args...)> {
  using storage = detail::function_::storage;
  using op = detail::function_::op;
  using invoker_type = R (*)(storage&, Args&&...);
  using manager_type = const std::type_info* (*)(op, storage&, storage*);

 public:
  using result_type = R;

  function() noexcept = default;
  function(std::nullptr_t) noexcept {}

  // Any callable whose result converts to R (any result at all when R is void), including a
  // wrapper of another compatible signature.
  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same<D, function>::value &&
                                     std::is_invocable_r<R, D&, Args...>::value>>
  function(F&& f) {
    if (detail::function_::is_null(f)) return;
    using M = detail::function_::manager<D>;
    M::create(storage_, std::forward<F>(f));
    invoke_ = &invoke<D>;
    manage_ = &M::manage;
  }

  function(const function& other) {
    if (other.manage_ != nullptr) {
      other.manage_(op::clone, const_cast<storage&>(other.storage_), &storage_);
      invoke_ = other.invoke_;
      manage_ = other.manage_;
    }
  }

  function(function&& other) noexcept { take(other); }

  ~function() { reset(); }

  function& operator=(const function& other) {
    function(other).swap(*this);
    return *this;
  }
  function& operator=(function&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  function& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same<D, function>::value &&
                                     std::is_invocable_r<R, D&, Args...>::value>>
  function& operator=(F&& f) {
    function(std::forward<F>(f)).swap(*this);
    return *this;
  }

  void swap(function& other) noexcept {
    function tmp(std::move(other));
    other.take(*this);
    take(tmp);
  }

  void clear() noexcept { reset(); }
  bool empty() const noexcept { return invoke_ == nullptr; }
  explicit operator bool() const noexcept { return invoke_ != nullptr; }

  R operator()(Args... args) const {
    if (invoke_ == nullptr) throw bad_function_call();
    return invoke_(storage_, std::forward<Args>(args)...);
  }

  const std::type_info& target_type() const noexcept {
    return manage_ ? *manage_(op::type, storage_, nullptr) : typeid(void);
  }
  template <class F>
  F* target() noexcept {
    if (manage_ == nullptr || target_type() != typeid(F)) return nullptr;
    return detail::function_::manager<F>::get(storage_);
  }
  template <class F>
  const F* target() const noexcept {
    return const_cast<function*>(this)->template target<F>();
  }

  friend bool operator==(const function& f, std::nullptr_t) noexcept { return f.empty(); }
  friend bool operator==(std::nullptr_t, const function& f) noexcept { return f.empty(); }
  friend bool operator!=(const function& f, std::nullptr_t) noexcept { return !f.empty(); }
  friend bool operator!=(std::nullptr_t, const function& f) noexcept { return !f.empty(); }
  friend void swap(function& a, function& b) noexcept { a.swap(b); }

 private:
  template <class F>
  static R invoke(storage& s, Args&&... args) {
    if constexpr (std::is_void<R>::value) {
      // The callable's own result, if any, is discarded.
      std::invoke(*detail::function_::manager<F>::get(s), std::forward<Args>(args)...);
    } else {
      return std::invoke(*detail::function_::manager<F>::get(s), std::forward<Args>(args)...);
    }
  }

  void reset() noexcept {
    if (manage_ != nullptr) {
      manage_(op::destroy, storage_, nullptr);
      invoke_ = nullptr;
      manage_ = nullptr;
    }
  }

  // pre: *this is empty. post: *this holds other's callable, other is empty.
  void take(function& other) noexcept {
    if (other.manage_ != nullptr) {
      other.manage_(op::move, other.storage_, &storage_);
      invoke_ = other.invoke_;
      manage_ = other.manage_;
      other.invoke_ = nullptr;
      other.manage_ = nullptr;
    }
  }

  mutable storage storage_{};
  invoker_type invoke_ = nullptr;
  manager_type manage_ = nullptr;
};

}  // namespace zorvic

#endif  // ZORVIC_FUNCTION_HPP
