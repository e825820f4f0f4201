// Emitting a signal<void(int)> to 1, 10 and 100 slots, and connecting + disconnecting one slot,
// side by side with a loop over std::vector<std::function<void(int)>> and with libsigc++ 3.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include <sigc++/sigc++.h>

#include "zorvic/signals.hpp"

namespace {

// Every slot does the same small piece of work on a counter the optimiser must keep.
struct add_to {
  long* total;
  void operator()(int x) const { *total += x; }
};

void emit_zorvic(benchmark::State& state) {
  long total = 0;
  zorvic::signals::signal<void(int)> sig;
  for (int i = 0; i < state.range(0); ++i) sig.connect(add_to{&total});
  for (auto _ : state) {
    sig(1);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void emit_std_function_loop(benchmark::State& state) {
  long total = 0;
  std::vector<std::function<void(int)>> slots;
  for (int i = 0; i < state.range(0); ++i) slots.emplace_back(add_to{&total});
  for (auto _ : state) {
    for (const auto& f : slots) f(1);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void emit_sigc(benchmark::State& state) {
  long total = 0;
  sigc::signal<void(int)> sig;
  for (int i = 0; i < state.range(0); ++i) sig.connect(add_to{&total});
  for (auto _ : state) {
    sig.emit(1);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One slot connected and disconnected on a signal that already holds ten.
void connect_disconnect_zorvic(benchmark::State& state) {
  long total = 0;
  zorvic::signals::signal<void(int)> sig;
  for (int i = 0; i < 10; ++i) sig.connect(add_to{&total});
  for (auto _ : state) {
    zorvic::signals::connection c = sig.connect(add_to{&total});
    c.disconnect();
  }
  benchmark::DoNotOptimize(total);
}

void connect_disconnect_sigc(benchmark::State& state) {
  long total = 0;
  sigc::signal<void(int)> sig;
  for (int i = 0; i < 10; ++i) sig.connect(add_to{&total});
  for (auto _ : state) {
    sigc::connection c = sig.connect(add_to{&total});
    c.disconnect();
  }
  benchmark::DoNotOptimize(total);
}

}  // namespace

BENCHMARK(emit_zorvic)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(emit_std_function_loop)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(emit_sigc)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(connect_disconnect_zorvic);
BENCHMARK(connect_disconnect_sigc);

BENCHMARK_MAIN();
