// Producing N integers and summing them: through a generator, through a C++20 coroutine
// generator, and by a producer that calls a callback per element (the producer is out of line,
// as a library's would be). And the cost of a short-lived generator: made, one value, gone.
//
// Built as C++20 for the peer, a minimal generator over the language's coroutines written here.
#include <benchmark/benchmark.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

#include "zorvic/config.hpp"
#include "zorvic/coroutine/generator.hpp"

namespace {

using zorvic::coroutines::generator;

constexpr int elements = 1 << 12;

// The peer: a generator over C++20 coroutines, started at once like generator<T> (it runs to
// its first value when made); the frame is allocated with operator new.
template <class T>
class cxx20_generator {
 public:
  struct promise_type {
    const T* value = nullptr;
    cxx20_generator get_return_object() {
      return cxx20_generator(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    std::suspend_always yield_value(const T& v) noexcept {
      value = &v;
      return {};
    }
    void return_void() noexcept {}
    void unhandled_exception() { std::terminate(); }
  };

  cxx20_generator(cxx20_generator&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  cxx20_generator(const cxx20_generator&) = delete;
  cxx20_generator& operator=(const cxx20_generator&) = delete;
  ~cxx20_generator() {
    if (handle_) handle_.destroy();
  }

  explicit operator bool() const noexcept { return !handle_.done(); }
  const T& get() const { return *handle_.promise().value; }
  void operator()() { handle_.resume(); }

 private:
  explicit cxx20_generator(std::coroutine_handle<promise_type> h) noexcept : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

ZORVIC_NOINLINE cxx20_generator<int> count_up(int n) {
  for (int i = 0; i < n; ++i) co_yield i;
}

ZORVIC_NOINLINE cxx20_generator<int> count_forever() {
  for (int i = 0;; ++i) co_yield i;
}

ZORVIC_NOINLINE void produce_plain(int n, void (*callback)(void*, int), void* context) {
  for (int i = 0; i < n; ++i) callback(context, i);
}

ZORVIC_NOINLINE void produce_function(int n, const std::function<void(int)>& callback) {
  for (int i = 0; i < n; ++i) callback(i);
}

void generator_per_element(benchmark::State& state) {
  for (auto _ : state) {
    generator<int> g([](generator<int>::sink& yield) {
      for (int i = 0; i < elements; ++i) yield(i);
    });
    long sum = 0;
    for (int v : g) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * elements);
}
BENCHMARK(generator_per_element);

void cxx20_generator_per_element(benchmark::State& state) {
  for (auto _ : state) {
    cxx20_generator<int> g = count_up(elements);
    long sum = 0;
    for (; g; g()) sum += g.get();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * elements);
}
BENCHMARK(cxx20_generator_per_element);

void callback_pointer_per_element(benchmark::State& state) {
  for (auto _ : state) {
    long sum = 0;
    void (*callback)(void*, int) = [](void* c, int v) { *static_cast<long*>(c) += v; };
    benchmark::DoNotOptimize(callback);  // an unknown callback, as a library's producer sees it
    produce_plain(elements, callback, &sum);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * elements);
}
BENCHMARK(callback_pointer_per_element);

void callback_std_function_per_element(benchmark::State& state) {
  for (auto _ : state) {
    long sum = 0;
    produce_function(elements, [&sum](int v) { sum += v; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * elements);
}
BENCHMARK(callback_std_function_per_element);

// The switch underneath: one round trip through coroutine_context::jump on both sides.
zorvic::coroutines::detail::coroutine_context bench_main;
zorvic::coroutines::detail::coroutine_context bench_other;

void bounce(zorvic::context::detail::transfer_t t) {
  zorvic::coroutines::detail::coroutine_context::receive(t);
  for (;;) bench_other.jump(bench_main, nullptr);
}

void coroutine_context_round_trip(benchmark::State& state) {
  zorvic::coroutines::guarded_stack allocator;
  zorvic::coroutines::stack_context stack = allocator.allocate();
  bench_other = zorvic::coroutines::detail::coroutine_context(
      &bounce, zorvic::coroutines::detail::preallocated(stack.sp, stack.size, stack));
  for (auto _ : state) {
    bench_main.jump(bench_other, nullptr);
  }
  allocator.deallocate(stack);  // the bouncing flow is abandoned: it owns nothing
}
BENCHMARK(coroutine_context_round_trip);

// The same with the switch expanded at both call sites (what the generator uses).
void bounce_inline(zorvic::context::detail::transfer_t t) {
  zorvic::coroutines::detail::coroutine_context::receive(t);
  for (;;) bench_other.jump_inline(bench_main, nullptr);
}

void coroutine_context_inline_round_trip(benchmark::State& state) {
  zorvic::coroutines::guarded_stack allocator;
  zorvic::coroutines::stack_context stack = allocator.allocate();
  bench_other = zorvic::coroutines::detail::coroutine_context(
      &bounce_inline, zorvic::coroutines::detail::preallocated(stack.sp, stack.size, stack));
  for (auto _ : state) {
    bench_main.jump_inline(bench_other, nullptr);
  }
  allocator.deallocate(stack);
}
BENCHMARK(coroutine_context_inline_round_trip);

// A short-lived generator: made (stack, first switch to the first value), resumed once to its
// end, destroyed. The default stack comes from the thread's cache of released stacks.
void generator_one_value(benchmark::State& state) {
  for (auto _ : state) {
    generator<int> g([](generator<int>::sink& yield) { yield(1); });
    benchmark::DoNotOptimize(g.get());
    g();
  }
}
BENCHMARK(generator_one_value);

// The same on a stack of another size, which the cache does not keep: every generator maps its
// stack and guard page and unmaps them (what every generator did before the cache).
void generator_one_value_uncached(benchmark::State& state) {
  const zorvic::coroutines::guarded_stack uncached(zorvic::coroutines::stack_traits::default_size() + 4096);
  for (auto _ : state) {
    generator<int> g([](generator<int>::sink& yield) { yield(1); }, uncached);
    benchmark::DoNotOptimize(g.get());
    g();
  }
}
BENCHMARK(generator_one_value_uncached);

void cxx20_generator_one_value(benchmark::State& state) {
  for (auto _ : state) {
    cxx20_generator<int> g = count_up(1);
    benchmark::DoNotOptimize(g.get());
    g();
  }
}
BENCHMARK(cxx20_generator_one_value);

// Destroying a generator whose body is suspended: its stack is unwound (a forced unwind raised
// in the body's yield, caught where the body started), then kept in the cache.
void generator_destroyed_suspended(benchmark::State& state) {
  for (auto _ : state) {
    generator<int> g([](generator<int>::sink& yield) {
      for (int i = 0;; ++i) yield(i);
    });
    benchmark::DoNotOptimize(g.get());
  }
}
BENCHMARK(generator_destroyed_suspended);

void cxx20_generator_destroyed_suspended(benchmark::State& state) {
  for (auto _ : state) {
    cxx20_generator<int> g = count_forever();
    benchmark::DoNotOptimize(g.get());
  }
}
BENCHMARK(cxx20_generator_destroyed_suspended);

// The same with an object whose destructor runs in the unwind: one cleanup on the way.
struct counted {
  ~counted() { benchmark::DoNotOptimize(this); }
};

void generator_destroyed_suspended_with_cleanup(benchmark::State& state) {
  for (auto _ : state) {
    generator<int> g([](generator<int>::sink& yield) {
      counted c;
      benchmark::DoNotOptimize(&c);
      for (int i = 0;; ++i) yield(i);
    });
    benchmark::DoNotOptimize(g.get());
  }
}
BENCHMARK(generator_destroyed_suspended_with_cleanup);

ZORVIC_NOINLINE cxx20_generator<int> count_forever_holding() {
  counted c;
  benchmark::DoNotOptimize(&c);
  for (int i = 0;; ++i) co_yield i;
}

void cxx20_generator_destroyed_suspended_with_cleanup(benchmark::State& state) {
  for (auto _ : state) {
    cxx20_generator<int> g = count_forever_holding();
    benchmark::DoNotOptimize(g.get());
  }
}
BENCHMARK(cxx20_generator_destroyed_suspended_with_cleanup);

}  // namespace

BENCHMARK_MAIN();
