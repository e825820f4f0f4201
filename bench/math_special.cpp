// The special functions of the three mathematics libraries against the C library's (glibc libm),
// side by side in one program: each benchmark evaluates one function over a fixed table of 1024
// arguments spread over its usual range, so items/s is calls per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "zorvic/math/c99.h"

namespace {

// This is both the length of the tables from arguments() and the factor in the item counts, so a
// table of another length would make items/s wrong. run_binary also indexes both of its tables up
// to it.
constexpr int table_size = 1024;

// Arguments for f, drawn once: uniform in [lo, hi] (log-uniform when `log_scale`).
template <class T>
std::vector<T> arguments(double lo, double hi, bool log_scale, unsigned seed) {
  // A fixed seed makes the draw repeatable: the two sides of a comparison pass the same seed and
  // range, and so work on equal tables.
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<T> v(table_size);
  for (T& x : v) {
    const double t = u(gen);
    // The log-uniform form needs lo and hi nonzero and of the same sign. With 1e-10 and 1e10, t =
    // 0.5 gives 1e-10 * (1e20)^0.5 = 1; the linear form with -30 and 30 gives 0 there. The
    // arithmetic is in double for every T, so a long double table holds only values that a double
    // can hold.
    x = static_cast<T>(log_scale ? lo * std::pow(hi / lo, t) : lo + (hi - lo) * t);
  }
  return v;
}

// T is named by the caller and F deduced, so a lambda is called directly, with no function pointer
// in between.
template <class T, class F>
void run_unary(benchmark::State& state, F f, const std::vector<T>& args) {
  for (auto _ : state) {
    T sum = 0;
    // Adding up the results makes each call's value needed, so that one DoNotOptimize per pass is
    // enough. The addition is timed too, equally for both sides.
    for (T x : args) sum += f(x);
    benchmark::DoNotOptimize(sum);
  }
  // One iteration is a pass over the whole table, hence the factor.
  state.SetItemsProcessed(state.iterations() * table_size);
}

// Arguments are paired by index, so ys must hold at least table_size elements, as xs must.
template <class T, class F>
void run_binary(benchmark::State& state, F f, const std::vector<T>& xs, const std::vector<T>& ys) {
  for (auto _ : state) {
    T sum = 0;
    for (int i = 0; i < table_size; ++i) sum += f(xs[i], ys[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * table_size);
}

struct range {
  double lo, hi;
  bool log_scale;
};

// The ranges: where each function is usually called and takes its main branches.
const range r_tgamma{-30, 30, false};
// Ranges that reach below zero have to be linear, since the log form cannot cross zero.
const range r_lgamma{-50, 200, false};
const range r_erf{-6, 6, false};
const range r_erfc{-3, 27, false};
const range r_expm1{-5, 5, false};
// Log scale spreads the arguments evenly over twenty decades; a linear draw would put about nine
// tenths of them above 1e9.
const range r_log1p{1e-10, 1e10, true};
const range r_cbrt{1e-30, 1e30, true};
// The lower end is the edge of the domain: acosh is not defined below 1.
const range r_acosh{1, 1e6, true};
const range r_asinh{1e-6, 1e6, true};
// The ends stay short of -1 and 1, where atanh becomes infinite.
const range r_atanh{-0.999, 0.999, false};

// Defines and registers six benchmarks per function: two sides in three precisions. Each table is
// a function-local static, built on the first call before the timed loop and kept when the library
// calls the function again with another iteration count. The zorvic names take the C suffixes f
// and l by pasting, while std::name picks its overload from the argument type; the lambda is what
// makes that choice possible.
#define SPECIAL_BENCH_UNARY(name, r)                                          \
  void BM_##name##_zorvic(benchmark::State& s) {                              \
    static const auto a = arguments<double>(r.lo, r.hi, r.log_scale, 1);      \
    run_unary<double>(                                                        \
        s, [](double x) { return zorvic_##name(x); }, a);                     \
  }                                                                           \
  void BM_##name##_glibc(benchmark::State& s) {                               \
    static const auto a = arguments<double>(r.lo, r.hi, r.log_scale, 1);      \
    run_unary<double>(                                                        \
        s, [](double x) { return std::name(x); }, a);                         \
  }                                                                           \
  void BM_##name##f_zorvic(benchmark::State& s) {                             \
    static const auto a = arguments<float>(r.lo, r.hi, r.log_scale, 2);       \
    run_unary<float>(                                                         \
        s, [](float x) { return zorvic_##name##f(x); }, a);                   \
  }                                                                           \
  void BM_##name##f_glibc(benchmark::State& s) {                              \
    static const auto a = arguments<float>(r.lo, r.hi, r.log_scale, 2);       \
    run_unary<float>(                                                         \
        s, [](float x) { return std::name(x); }, a);                          \
  }                                                                           \
  void BM_##name##l_zorvic(benchmark::State& s) {                             \
    static const auto a = arguments<long double>(r.lo, r.hi, r.log_scale, 3); \
    run_unary<long double>(                                                   \
        s, [](long double x) { return zorvic_##name##l(x); }, a);             \
  }                                                                           \
  void BM_##name##l_glibc(benchmark::State& s) {                              \
    static const auto a = arguments<long double>(r.lo, r.hi, r.log_scale, 3); \
    run_unary<long double>(                                                   \
        s, [](long double x) { return std::name(x); }, a);                    \
  }                                                                           \
  BENCHMARK(BM_##name##_zorvic);                                              \
  BENCHMARK(BM_##name##_glibc);                                               \
  BENCHMARK(BM_##name##f_zorvic);                                             \
  BENCHMARK(BM_##name##f_glibc);                                              \
  BENCHMARK(BM_##name##l_zorvic);                                             \
  BENCHMARK(BM_##name##l_glibc);

SPECIAL_BENCH_UNARY(tgamma, r_tgamma)
SPECIAL_BENCH_UNARY(lgamma, r_lgamma)
SPECIAL_BENCH_UNARY(erf, r_erf)
SPECIAL_BENCH_UNARY(erfc, r_erfc)
SPECIAL_BENCH_UNARY(expm1, r_expm1)
SPECIAL_BENCH_UNARY(log1p, r_log1p)
SPECIAL_BENCH_UNARY(cbrt, r_cbrt)
SPECIAL_BENCH_UNARY(acosh, r_acosh)
SPECIAL_BENCH_UNARY(asinh, r_asinh)
SPECIAL_BENCH_UNARY(atanh, r_atanh)

// hypot: two arguments within a factor 2^20 of each other.
template <class T>
std::vector<T> hypot_second(const std::vector<T>& xs, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-20, 20);
  std::vector<T> ys(xs.size());
  // The exponent is uniform, so ratios below and above 1 are equally likely: a draw of 3 gives ys
  // = 8 * xs. With xs up to 1e20 the result stays near 1e26 at most, which still fits a float,
  // though its square would not.
  for (std::size_t i = 0; i < xs.size(); ++i) ys[i] = static_cast<T>(xs[i] * std::exp2(u(gen)));
  return ys;
}

// The statics belong to one instantiation, and each lambda has its own type, so every hypot
// benchmark has its own pair of tables. The seed counts only on the first call; both sides of a
// precision must pass the same one to get equal tables.
template <class T, class F>
void run_hypot(benchmark::State& s, F f, unsigned seed) {
  static const auto xs = arguments<T>(1e-20, 1e20, true, seed);
  // Built from xs, so it must come after it; the shifted seed keeps the ratios from repeating the
  // random stream that chose xs.
  static const auto ys = hypot_second(xs, seed + 10);
  run_binary<T>(s, f, xs, ys);
}

void BM_hypot_zorvic(benchmark::State& s) {
  run_hypot<double>(
      s, [](double x, double y) { return zorvic_hypot(x, y); }, 4);
}
void BM_hypot_glibc(benchmark::State& s) {
  run_hypot<double>(
      s, [](double x, double y) { return std::hypot(x, y); }, 4);
}
void BM_hypotf_zorvic(benchmark::State& s) {
  run_hypot<float>(
      s, [](float x, float y) { return zorvic_hypotf(x, y); }, 5);
}
// With two float arguments std::hypot resolves to the float overload, so no conversion to double
// enters the timing.
void BM_hypotf_glibc(benchmark::State& s) {
  run_hypot<float>(
      s, [](float x, float y) { return std::hypot(x, y); }, 5);
}
void BM_hypotl_zorvic(benchmark::State& s) {
  run_hypot<long double>(
      s, [](long double x, long double y) { return zorvic_hypotl(x, y); }, 6);
}
void BM_hypotl_glibc(benchmark::State& s) {
  run_hypot<long double>(
      s, [](long double x, long double y) { return std::hypot(x, y); }, 6);
}
// Registration order is run order, which puts the two sides of each precision next to each other
// in the report.
BENCHMARK(BM_hypot_zorvic);
BENCHMARK(BM_hypot_glibc);
BENCHMARK(BM_hypotf_zorvic);
BENCHMARK(BM_hypotf_glibc);
BENCHMARK(BM_hypotl_zorvic);
BENCHMARK(BM_hypotl_glibc);

}  // namespace

BENCHMARK_MAIN();
