// Producing N integers and summing them: through a generator, and by a producer that calls a
// callback per element (the producer is out of line, as a library's would be).
#include <benchmark/benchmark.h>

#include <functional>

#include "zorvic/config.hpp"
#include "zorvic/coroutine/generator.hpp"

namespace {

using zorvic::coroutines::generator;

constexpr int elements = 1 << 12;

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

// Making a generator: stack mapping with its guard page, first switch, unwinding, unmapping.
void generator_create_and_destroy(benchmark::State& state) {
  for (auto _ : state) {
    generator<int> g([](generator<int>::sink& yield) {
      for (int i = 0;; ++i) yield(i);
    });
    benchmark::DoNotOptimize(g.get());
  }
}
BENCHMARK(generator_create_and_destroy);

}  // namespace

BENCHMARK_MAIN();
