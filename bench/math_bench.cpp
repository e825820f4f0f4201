// round, trunc, lround, nextafter and fmax of zorvic_math_c99{,f,l} against the C library's, per
// precision. Both sides are called through a function pointer the compiler cannot see through,
// so each call is a real out-of-line call into the shared library, as from application code.
// The inputs are 1024 finite values of mixed magnitude and sign (no NaN, no infinity: the error
// paths are not what a caller spends its time in).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "zorvic/math/c99.h"

namespace {

template <class T>
const std::vector<T>& inputs() {
  static const std::vector<T> values = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-8, 40);
    std::vector<T> v(1024);
    for (T& x : v) x = static_cast<T>(std::ldexp(mantissa(rng), exponent(rng)));
    return v;
  }();
  return values;
}

template <class R, class T>
void unary(benchmark::State& state, R (*fn)(T)) {
  benchmark::DoNotOptimize(fn);
  const std::vector<T>& in = inputs<T>();
  for (auto _ : state) {
    for (T x : in) {
      R r = fn(x);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.size()));
}

template <class T, class Y>
void binary(benchmark::State& state, T (*fn)(T, Y)) {
  benchmark::DoNotOptimize(fn);
  const std::vector<T>& in = inputs<T>();
  for (auto _ : state) {
    T prev = in.back();
    for (T x : in) {
      T r = fn(x, static_cast<Y>(prev));
      benchmark::DoNotOptimize(r);
      prev = x;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.size()));
}

#define ZORVIC_BENCH_PAIR(kind, name, ours, theirs)           \
  void name##_zorvic(benchmark::State& s) { kind(s, ours); }  \
  void name##_glibc(benchmark::State& s) { kind(s, theirs); } \
  BENCHMARK(name##_zorvic);                                   \
  BENCHMARK(name##_glibc);

ZORVIC_BENCH_PAIR(unary, round, zorvic_round, static_cast<double (*)(double)>(::round))
ZORVIC_BENCH_PAIR(unary, trunc, zorvic_trunc, static_cast<double (*)(double)>(::trunc))
ZORVIC_BENCH_PAIR(unary, lround, zorvic_lround, static_cast<long (*)(double)>(::lround))
ZORVIC_BENCH_PAIR(binary, nextafter, zorvic_nextafter, static_cast<double (*)(double, double)>(::nextafter))
ZORVIC_BENCH_PAIR(binary, fmax, zorvic_fmax, static_cast<double (*)(double, double)>(::fmax))

ZORVIC_BENCH_PAIR(unary, roundf, zorvic_roundf, ::roundf)
ZORVIC_BENCH_PAIR(unary, truncf, zorvic_truncf, ::truncf)
ZORVIC_BENCH_PAIR(unary, lroundf, zorvic_lroundf, ::lroundf)
ZORVIC_BENCH_PAIR(binary, nextafterf, zorvic_nextafterf, ::nextafterf)
ZORVIC_BENCH_PAIR(binary, fmaxf, zorvic_fmaxf, ::fmaxf)

ZORVIC_BENCH_PAIR(unary, roundl, zorvic_roundl, ::roundl)
ZORVIC_BENCH_PAIR(unary, truncl, zorvic_truncl, ::truncl)
ZORVIC_BENCH_PAIR(unary, lroundl, zorvic_lroundl, ::lroundl)
ZORVIC_BENCH_PAIR(binary, nextafterl, zorvic_nextafterl, ::nextafterl)
ZORVIC_BENCH_PAIR(binary, fmaxl, zorvic_fmaxl, ::fmaxl)

}  // namespace

BENCHMARK_MAIN();
