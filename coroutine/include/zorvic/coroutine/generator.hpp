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
// body is resumed; take() moves it out when the body yielded an rvalue (yield(std::move(v)) or a
// temporary). An exception that leaves the body reaches the caller of the resume that ran it
// (the constructor or operator()), and the generator is then finished. Destroying a generator
// whose body is suspended unwinds the body's stack first, running its destructors: the
// suspended yield() raises a private exception as a forced unwind (one walk over the frames,
// no search for a handler first; only catch (...) handlers see it) that ends where the body
// started, so user code that catches everything must rethrow it, and a body that may be
// destroyed while suspended must not yield from inside a noexcept function (the unwind would
// terminate). While it is in flight, std::uncaught_exceptions() counts it.
// A body should not yield from inside a catch handler either: the runtime keeps one record of
// the exceptions being handled per thread, which the body shares with whoever resumes it.
//
// Stack size: the generator places its control record (with the function object) at the top of
// the stack and needs stack_reserve bytes below it for its own paths; a smaller stack is
// refused with std::length_error (minimum_stack_size<Fn>() names the least accepted size).
// With guarded_stack that means at least three pages on x86_64 (four under the sanitizers),
// four on AArch64 (4 KiB pages), five on 64-bit Windows and one on i386.
//
// Threads. A generator is one object used by one thread at a time; it may be resumed, and
// destroyed, from any thread and from inside another coroutine: the body then runs on the
// resuming thread. What a body that may run on several threads (it *migrates* at a yield) may
// rely on:
//   - safe: its locals, captures, heap and global objects, the values it yields, and calls of
//     functions the compiler cannot see into from the body (defined in another translation unit
//     or shared library, without link-time optimisation): inside such a function errno,
//     thread_local objects, std::this_thread::get_id() and pthread_self() are those of the
//     thread running it;
//   - not safe: naming errno, a thread_local object, std::this_thread::get_id() or
//     pthread_self() in the body, or in any function the compiler may inline into it or analyse
//     with it. The C library declares the functions behind errno and the thread identity as
//     depending on nothing, so GCC and Clang at -O2 keep their result across a yield: after a
//     migration the body writes and reads the first thread's errno and sees the first thread's
//     id. An out-of-line function in the same translation unit does not help: Clang infers the
//     same property for it.
// A body that migrates says so with sink::allow_migration(); without NDEBUG, resuming or
// destroying a generator on another thread than the last one that did, when its body has not
// allowed it, writes a message to the standard error stream and aborts.
#ifndef ZORVIC_COROUTINE_GENERATOR_HPP
#define ZORVIC_COROUTINE_GENERATOR_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "zorvic/context/detail/fcontext.hpp"
#include "zorvic/coroutine/coroutine_error.hpp"
#include "zorvic/coroutine/detail/coroutine_context.hpp"
#include "zorvic/coroutine/detail/forced_unwind.hpp"
#include "zorvic/coroutine/detail/switch_annotation.hpp"
#include "zorvic/coroutine/detail/thread_token.hpp"
#include "zorvic/coroutine/guarded_stack.hpp"
#include "zorvic/coroutine/stack_context.hpp"

namespace zorvic {
namespace coroutines {

template <class T>
class generator;

namespace detail {

template <class T>
class generator_sink;

// The control record of one generator. It lives at the top of the generator's own stack, above
// the context's stack proper.
//   complete  => the body's frames are gone (returned, thrown or unwound); value == nullptr
//   !complete => the body is suspended in yield(), value points at its argument, which is an
//                object the caller may move from when value_movable
template <class T>
class generator_control {
 public:
  coroutine_context caller;  // the flow that resumed the body last (handle set on each switch)
  coroutine_context callee;  // the body's context
  const T* value = nullptr;  // the value yielded last
  std::exception_ptr error;  // what left the body, until the resumer rethrows it
  bool complete = false;
  bool unwinding = false;
  bool value_movable = false;         // the body yielded an rvalue
  bool migration_allowed = false;     // the body said it may run on several threads
  const void* last_thread = nullptr;  // the thread that resumed the body last (checks only)

  switch_annotation annotation;  // for the sanitizers

  // Resumer's side, before every resume and the unwind: without NDEBUG, a body that has not
  // allowed it must come back on the thread it left.
  void check_thread() noexcept {
#if !defined(NDEBUG)
    const void* here = current_thread_token();
    if (last_thread != nullptr && here != last_thread && !migration_allowed) {
      std::fputs(
          "zorvic::coroutines::generator: resumed on another thread, but its body did not call "
          "allow_migration() (see generator.hpp for what a migrating body may do)\n",
          stderr);
      std::abort();
    }
    last_thread = here;
#endif
  }

  // Resumer's side: run the body to its next yield or its end; rethrow what left it.
  void resume() {
    check_thread();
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
    check_thread();
    unwinding = true;
    annotation.before_resume();
    caller.jump_inline(callee, this);
    annotation.after_resume();
  }

  // Body's side: hand `v` over and wait for the next resume.
  void yield(const T& v, bool movable) {
    if (unwinding) unwind_body();  // a body that swallowed the unwind may not go on
    value = &v;
    value_movable = movable;
    annotation.before_suspend();
    callee.jump_inline(caller, nullptr);
    annotation.after_suspend();
    if (unwinding) unwind_body();
  }

  // Destroys the record and returns its stack to the allocator.
  virtual void release() noexcept = 0;

  // In the handler of everything that leaves the body: what left it reaches the resumer, except
  // while the body is unwound (then it is the unwind itself, or what a body that swallowed the
  // unwind threw instead, which nobody waits for).
  void ended_by_exception() noexcept {
    if (!unwinding) error = std::current_exception();
  }

  // The transfer function of the body's context: first entered from the constructor's resume.
  static void entry(context::detail::transfer_t t) noexcept {
    generator_control* self = static_cast<generator_control*>(coroutine_context::receive(t));
    self->annotation.on_first_entry();
    self->run();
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
  // Runs the body; catches everything that leaves it (see ended_by_exception()).
  virtual void run() noexcept = 0;

  // The body's stack is unwound up to the catch (...) in run().
  [[noreturn]] static void unwind_body() {
    raise_forced_unwind();
    std::abort();  // the runtime could not unwind the body (no unwind tables)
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
  // The handler is in the body's own frame when fn_ is inlined here: the unwind then walks no
  // frame of the generator's own.
  void run() noexcept override {
    generator_sink<T> sink(this);
    try {
      fn_(sink);
    } catch (...) {
      this->ended_by_exception();
    }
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

  // Suspends the body until the next resume; `value` stays where it is meanwhile. The caller
  // may read it (get()) and copy it (take()).
  void operator()(const T& value) { control_->yield(value, false); }
  // The same for an object the caller may also move from (take()).
  void operator()(T&& value) { control_->yield(value, true); }

  // Declares that the body is written for being resumed on other threads than the one it
  // suspended on (see the header's comment for what it may then rely on).
  void allow_migration() noexcept { control_->migration_allowed = true; }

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

  // The stack the generator's own paths need below its control record: the first entry, the
  // yields, unwinding a suspended body and an exception leaving it, with their calls into the
  // runtime. Measured by painting a stack and running each path in a fresh process, so with the
  // dynamic linker binding symbols lazily, on the coroutine's stack (its resolver saves the
  // vector registers there): x86_64 at most 3944 bytes with the record (1896 for entry and
  // yields, 3304 for the unwind, 3688 for the exception, 3944 at -O0), i386 at most 1980 (the
  // unwind 1740, 1852 at -O0). On x86_64 the resolver of a processor with AVX-512 saves about
  // 1.7 KiB more than measured here; the sanitizers' runtimes add about 1 KiB. AArch64 (measured
  // under qemu-aarch64, which runs the target's own runtime and loader) at most 8048 (1232 for
  // entry and yields, 6256 for the unwind, 7936 for the exception, 8048 at -O0; 464, 5360 and
  // 7024 with LD_BIND_NOW=1): its unwinder keeps the state of all 97 DWARF registers, vector
  // registers included, for every frame it steps through. 64-bit Windows unwinds C++ exceptions
  // through the system's exception dispatch, whose frames carry whole register contexts (1232
  // bytes each, several at once): under wine64 at most 10264 bytes with the record (544 for entry
  // and yields, 10120 for the unwind, 6584 for the exception, 10264 at -O0); Windows' own
  // dispatcher may differ. Each figure below keeps a margin of a third or more over the largest
  // need.
#if defined(ZORVIC_HAS_ASAN) || defined(ZORVIC_HAS_TSAN)
  static constexpr std::size_t sanitizer_reserve = 4096;
#else
  static constexpr std::size_t sanitizer_reserve = 0;
#endif
#if defined(ZORVIC_ARCH_AARCH64)
  static constexpr std::size_t abi_reserve = 12288;
#elif defined(ZORVIC_OS_WINDOWS) && defined(ZORVIC_ARCH_X86_64)
  static constexpr std::size_t abi_reserve = 16384;
#else
  static constexpr std::size_t abi_reserve = sizeof(void*) == 8 ? 8192 : 3072;
#endif
  static constexpr std::size_t stack_reserve = abi_reserve + sanitizer_reserve;

  // The least stack size that the constructor accepts for a function object of type Fn (decayed)
  // and a stack allocator of type StackAllocator.
  template <class Fn, class StackAllocator = guarded_stack>
  static constexpr std::size_t minimum_stack_size() noexcept {
    using record = detail::generator_record<T, typename std::decay<Fn>::type, StackAllocator>;
    return sizeof(record) + record_alignment<record>() + stack_reserve;
  }

  // Allocates the body's stack, starts the body and returns at its first yield (or its end).
  // Throws what the allocator or the body throws before that; std::length_error when the stack
  // is smaller than minimum_stack_size<Fn, StackAllocator>().
  template <
      class Fn, class StackAllocator = guarded_stack,
      class = typename std::enable_if<!std::is_same<typename std::decay<Fn>::type, generator>::value>::type>
  explicit generator(Fn&& fn, StackAllocator allocator = StackAllocator()) {
    using record = detail::generator_record<T, typename std::decay<Fn>::type, StackAllocator>;
    constexpr std::size_t alignment = record_alignment<record>();

    stack_context stack = allocator.allocate();
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(stack.sp);
    const std::uintptr_t bottom = top - stack.size;
    // Then at - bottom > stack_reserve below.
    if (stack.size < minimum_stack_size<Fn, StackAllocator>()) {
      const std::size_t given = stack.size;
      allocator.deallocate(stack);
      throw_stack_too_small(given, minimum_stack_size<Fn, StackAllocator>());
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

  // The value yielded last, moved out of the body's object when the body yielded an rvalue
  // (get() then refers to the moved-from object), else copied. coroutine_error (no_data) when
  // the generator has finished, or when T cannot be copied and the body yielded an lvalue.
  T take() {
    if (!*this) throw coroutine_error(make_error_code(coroutine_errc::no_data));
    if (control_->value_movable) return std::move(*const_cast<T*>(control_->value));
    if constexpr (std::is_copy_constructible<T>::value) {
      return *control_->value;
    } else {
      throw coroutine_error(make_error_code(coroutine_errc::no_data));
    }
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
  // What the refusal says: the usable size the allocator gave and the least accepted.
  [[noreturn]] ZORVIC_NOINLINE static void throw_stack_too_small(std::size_t given, std::size_t least) {
    throw std::length_error("zorvic::coroutines::generator: stack too small: " + std::to_string(given) +
                            " bytes, the least accepted is " + std::to_string(least) +
                            " (generator<T>::minimum_stack_size())");
  }

  void reset() noexcept {
    if (control_ == nullptr) return;
    if (!control_->complete) control_->unwind();
    control_->annotation.destroyed();
    control_->release();
    control_ = nullptr;
  }

  // Where the record goes: at least 16-byte aligned, as the stack below it must be.
  template <class Record>
  static constexpr std::size_t record_alignment() noexcept {
    return alignof(Record) > 16 ? alignof(Record) : 16;
  }

  detail::generator_control<T>* control_ = nullptr;
};

}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_GENERATOR_HPP
