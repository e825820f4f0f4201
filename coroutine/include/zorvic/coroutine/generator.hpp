// generator<T>: an asymmetric coroutine that produces a sequence of values.
//
//   zorvic::coroutines::generator<int> squares([](zorvic::coroutines::generator<int>::sink& yield) {
//     for (int i = 1; i <= 3; ++i) yield(i * i);
//   });
//   for (int v : squares) std::cout << v << '\n';  // 1 4 9
//
// The body runs on its own stack (from a stack allocator, guarded_stack by default) and is
// started by the constructor, which returns at the first yield; every resume runs it to the next
// one. A yielded value is not copied: get() refers to the body's object, which lives until the
// body is resumed. An exception that leaves the body reaches the caller of the resume that ran
// it (the constructor or operator()), and the generator is then finished. Destroying a generator
// whose body is suspended unwinds the body's stack first, running its destructors: a private
// exception is raised on top of the suspended body and caught where the body started, so user
// code that catches everything (catch (...)) must rethrow it, and a body that may be destroyed
// while suspended must not yield from inside a noexcept function (the unwind would terminate).
// A body should not yield from inside a catch handler either: the runtime keeps one record of
// the exceptions being handled per thread, which the body shares with whoever resumes it.
//
// A generator is one object used by one thread at a time; it may be resumed from any thread and
// from inside another coroutine. A body that is resumed on another thread must not rely on
// thread_local objects named directly in it across a yield: the compiler may keep their
// address from before the switch (read them through an out-of-line function instead).
#ifndef ZORVIC_COROUTINE_GENERATOR_HPP
#define ZORVIC_COROUTINE_GENERATOR_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "zorvic/context/detail/fcontext.hpp"
#include "zorvic/coroutine/coroutine_error.hpp"
#include "zorvic/coroutine/detail/coroutine_context.hpp"
#include "zorvic/coroutine/detail/switch_annotation.hpp"
#include "zorvic/coroutine/guarded_stack.hpp"
#include "zorvic/coroutine/stack_context.hpp"

namespace zorvic {
namespace coroutines {

template <class T>
class generator;

namespace detail {

// Raised on top of a suspended body whose generator is destroyed; deliberately no
// std::exception, so that handlers for those let it pass.
struct forced_unwind {};

template <class T>
class generator_sink;

// The control record of one generator. It lives at the top of the generator's own stack, above
// the context's stack proper.
//   complete  => the body's frames are gone (returned, thrown or unwound); value == nullptr
//   !complete => the body is suspended in yield(), value points at its argument
template <class T>
class generator_control {
 public:
  coroutine_context caller;  // the flow that resumed the body last (handle set on each switch)
  coroutine_context callee;  // the body's context
  const T* value = nullptr;  // the value yielded last
  std::exception_ptr error;  // what left the body, until the resumer rethrows it
  bool complete = false;
  bool unwinding = false;

  switch_annotation annotation;  // for the sanitizers

  // Resumer's side: run the body to its next yield or its end; rethrow what left it.
  void resume() {
    annotation.before_resume();
    caller.jump_inline(callee, this);
    annotation.after_resume();
    if (error) {
      std::exception_ptr e = std::move(error);
      error = nullptr;
      std::rethrow_exception(e);
    }
  }

  // Resumer's side: unwind the suspended body's stack; returns when the body has ended.
  void unwind() noexcept {
    unwinding = true;
    annotation.before_resume();
    caller.jump_ontop(callee, this, &raise_forced_unwind);
    annotation.after_resume();
  }

  // Body's side: hand `v` over and wait for the next resume.
  void yield(const T& v) {
    if (unwinding) throw forced_unwind();  // a body that swallowed the unwind may not go on
    value = &v;
    annotation.before_suspend();
    callee.jump_inline(caller, nullptr);
    annotation.after_suspend();
  }

  // Destroys the record and returns its stack to the allocator.
  virtual void release() noexcept = 0;

  // The transfer function of the body's context: first entered from the constructor's resume.
  static void entry(context::detail::transfer_t t) noexcept {
    generator_control* self = static_cast<generator_control*>(coroutine_context::receive(t));
    self->annotation.on_first_entry();
    try {
      self->run();
    } catch (const forced_unwind&) {
      // the stack is unwound: the destructor that asked for it continues below
    } catch (...) {
      self->error = std::current_exception();
    }
    self->complete = true;
    self->value = nullptr;
    self->annotation.before_exit();
    self->callee.jump(self->caller, nullptr);
    std::abort();  // a finished body is never resumed
  }

 protected:
  generator_control() = default;
  ~generator_control() = default;

 private:
  virtual void run() = 0;

  // Runs on the body's stack, on top of its suspended yield().
  static context::detail::transfer_t raise_forced_unwind(context::detail::transfer_t t) {
    generator_control* self = static_cast<generator_control*>(coroutine_context::receive(t));
    self->annotation.after_suspend();
    throw forced_unwind();
  }
};

template <class T, class Fn, class StackAllocator>
class generator_record final : public generator_control<T> {
 public:
  generator_record(Fn&& fn, const StackAllocator& allocator, const stack_context& stack)
      : fn_(std::move(fn)), allocator_(allocator), stack_(stack) {}
  generator_record(const Fn& fn, const StackAllocator& allocator, const stack_context& stack)
      : fn_(fn), allocator_(allocator), stack_(stack) {}

  void release() noexcept override {
    StackAllocator allocator(std::move(allocator_));
    stack_context stack = stack_;
    this->~generator_record();
    allocator.deallocate(stack);
  }

 private:
  void run() override {
    generator_sink<T> sink(this);
    fn_(sink);
  }

  Fn fn_;
  StackAllocator allocator_;
  stack_context stack_;
};

// What the body is given: calling it yields a value.
template <class T>
class generator_sink {
 public:
  generator_sink(const generator_sink&) = delete;
  generator_sink& operator=(const generator_sink&) = delete;

  // Suspends the body until the next resume; `value` stays where it is meanwhile.
  void operator()(const T& value) { control_->yield(value); }

 private:
  template <class, class, class>
  friend class generator_record;
  explicit generator_sink(generator_control<T>* control) noexcept : control_(control) {}

  generator_control<T>* control_;
};

}  // namespace detail

template <class T>
class generator {
  static_assert(std::is_object<T>::value, "generator<T> yields objects");

 public:
  using value_type = T;
  using sink = detail::generator_sink<T>;
  class iterator;

  // Allocates the body's stack, starts the body and returns at its first yield (or its end).
  // Throws what the allocator or the body throws before that; std::length_error when the
  // function object does not leave room for a stack.
  template <
      class Fn, class StackAllocator = guarded_stack,
      class = typename std::enable_if<!std::is_same<typename std::decay<Fn>::type, generator>::value>::type>
  explicit generator(Fn&& fn, StackAllocator allocator = StackAllocator()) {
    using record = detail::generator_record<T, typename std::decay<Fn>::type, StackAllocator>;
    constexpr std::size_t alignment = alignof(record) > 16 ? alignof(record) : 16;
    constexpr std::size_t least_stack = 1024;  // below this not even the first frame fits

    stack_context stack = allocator.allocate();
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(stack.sp);
    const std::uintptr_t bottom = top - stack.size;
    if (stack.size < sizeof(record) + alignment + least_stack) {
      allocator.deallocate(stack);
      throw std::length_error("zorvic::coroutines::generator: stack too small");
    }
    const std::uintptr_t at = (top - sizeof(record)) & ~std::uintptr_t{alignment - 1};
    record* r;
    try {
      r = ::new (reinterpret_cast<void*>(at)) record(std::forward<Fn>(fn), allocator, stack);
    } catch (...) {
      allocator.deallocate(stack);
      throw;
    }
    r->annotation.set_stack(reinterpret_cast<const void*>(bottom), stack.size);
    r->annotation.created();
    r->callee =
        detail::coroutine_context(&detail::generator_control<T>::entry,
                                  detail::preallocated(reinterpret_cast<void*>(at), at - bottom, stack));
    control_ = r;
    try {
      control_->resume();
    } catch (...) {
      reset();
      throw;
    }
  }

  generator(generator&& other) noexcept : control_(other.control_) { other.control_ = nullptr; }
  generator& operator=(generator&& other) noexcept {
    if (this != &other) {
      reset();
      control_ = other.control_;
      other.control_ = nullptr;
    }
    return *this;
  }
  generator(const generator&) = delete;
  generator& operator=(const generator&) = delete;

  // Unwinds a suspended body, then frees its stack.
  ~generator() { reset(); }

  // True while the body is suspended at a yield, i.e. get() has a value.
  explicit operator bool() const noexcept { return control_ != nullptr && !control_->complete; }
  bool operator!() const noexcept { return !static_cast<bool>(*this); }

  // Resumes the body up to its next yield; rethrows what leaves the body. Throws coroutine_error
  // (no_data) when the generator has finished.
  generator& operator()() {
    if (!*this) throw coroutine_error(make_error_code(coroutine_errc::no_data));
    control_->resume();
    return *this;
  }

  // The value yielded last; coroutine_error (no_data) when the generator has finished.
  const T& get() const {
    if (!*this) throw coroutine_error(make_error_code(coroutine_errc::no_data));
    return *control_->value;
  }

  iterator begin() { return iterator(this); }
  iterator end() noexcept { return iterator(); }

  // Input iterator over the remaining values; incrementing resumes the body.
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    iterator() noexcept = default;
    reference operator*() const { return generator_->get(); }
    pointer operator->() const { return &generator_->get(); }
    iterator& operator++() {
      (*generator_)();
      if (!*generator_) generator_ = nullptr;
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& a, const iterator& b) noexcept {
      return a.generator_ == b.generator_;
    }
    friend bool operator!=(const iterator& a, const iterator& b) noexcept {
      return a.generator_ != b.generator_;
    }

   private:
    friend class generator;
    explicit iterator(generator* g) noexcept : generator_(g != nullptr && *g ? g : nullptr) {}
    generator* generator_ = nullptr;
  };

 private:
  void reset() noexcept {
    if (control_ == nullptr) return;
    if (!control_->complete) control_->unwind();
    control_->annotation.destroyed();
    control_->release();
    control_ = nullptr;
  }

  detail::generator_control<T>* control_ = nullptr;
};

}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_GENERATOR_HPP
