// The allocator's extensions against what a user would do without them, in one binary with glibc
// as the program's malloc:
// - batch allocation of 10^4 nodes of 32 bytes (dlmalloc_multialloc_nodes, which writes every
//   block's head and link) against 10^4 calls of dlmalloc_malloc and of glibc malloc (the pointers
//   kept in a vector), and batch release (dlmalloc_multidealloc) against releasing one by one;
//   each iteration allocates and releases, and the time of one phase is reported (manual time);
// - a byte vector that doubles from 16 bytes to 1 MiB, grown with the allocation command
//   (grow_forward | new_block, copying when a new block comes) against glibc realloc; the counter
//   in_place is the fraction of growths served without moving.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zorvic/container/allocator.hpp"

namespace {

using zorvic::container::dlmalloc_free;
using zorvic::container::dlmalloc_malloc;

constexpr std::size_t nodes = 10000;
constexpr std::size_t node_bytes = 32;

using clock_type = std::chrono::steady_clock;
double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

enum class phase { allocate, release };

void batch(benchmark::State& state, phase measured) {
  for (auto _ : state) {
    zorvic_cont_memchain_impl chain = {0, nullptr, &chain.root};
    auto t0 = clock_type::now();
    if (zorvic::container::dlmalloc_multialloc_nodes(nodes, node_bytes, 0, &chain) == 0) std::abort();
    benchmark::DoNotOptimize(chain.root);
    const double allocate = seconds_since(t0);
    t0 = clock_type::now();
    zorvic::container::dlmalloc_multidealloc(&chain);
    const double release = seconds_since(t0);
    state.SetIterationTime(measured == phase::allocate ? allocate : release);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
}

template <void* (*Allocate)(std::size_t), void (*Release)(void*)>
void one_by_one(benchmark::State& state, phase measured) {
  std::vector<void*> blocks(nodes);
  for (auto _ : state) {
    auto t0 = clock_type::now();
    for (void*& b : blocks) b = Allocate(node_bytes);
    benchmark::DoNotOptimize(blocks.data());
    const double allocate = seconds_since(t0);
    t0 = clock_type::now();
    for (void* b : blocks) Release(b);
    const double release = seconds_since(t0);
    state.SetIterationTime(measured == phase::allocate ? allocate : release);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
}

void* glibc_malloc(std::size_t n) { return std::malloc(n); }
void glibc_free(void* p) { std::free(p); }

void nodes_batch_allocate(benchmark::State& s) { batch(s, phase::allocate); }
void nodes_zorvic_malloc_each(benchmark::State& s) {
  one_by_one<dlmalloc_malloc, dlmalloc_free>(s, phase::allocate);
}
void nodes_glibc_malloc_each(benchmark::State& s) {
  one_by_one<glibc_malloc, glibc_free>(s, phase::allocate);
}
void nodes_batch_release(benchmark::State& s) { batch(s, phase::release); }
void nodes_zorvic_free_each(benchmark::State& s) {
  one_by_one<dlmalloc_malloc, dlmalloc_free>(s, phase::release);
}
void nodes_glibc_free_each(benchmark::State& s) { one_by_one<glibc_malloc, glibc_free>(s, phase::release); }

constexpr std::size_t first_size = 16;
constexpr std::size_t last_size = std::size_t(1) << 20;

// The growths to 1 MiB cross the direct threshold (256 KiB): those blocks get regions of their
// own, which never grow in place, and their fresh pages fault in at each run. The arguments
// separate that cost: the last size, and whether the direct threshold is raised above it for the
// run (mallopt -3, put back afterwards).
std::size_t last_size_of(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }
struct direct_threshold_raised {
  bool raised;
  explicit direct_threshold_raised(bool raise) : raised(raise) {
    if (raised) zorvic::container::dlmalloc_mallopt(-3, 16 << 20);
  }
  ~direct_threshold_raised() {
    if (raised) zorvic::container::dlmalloc_mallopt(-3, 262144);
  }
};

// The vector's new half is written after each growth.
// Each run starts from a trimmed heap, whatever ran before it.
void vector_zorvic_command(benchmark::State& state) {
  zorvic::container::dlmalloc_trim(0);
  const direct_threshold_raised raised(state.range(1) != 0);
  const std::size_t last = last_size_of(state);
  std::size_t growths = 0, in_place = 0;
  for (auto _ : state) {
    std::size_t size = first_size;
    void* p = dlmalloc_malloc(size);
    std::memset(p, 1, size);
    while (size < last) {
      const std::size_t want = size * 2;
      std::size_t received = 0;
      const zorvic_cont_command_ret_impl r = zorvic::container::dlmalloc_allocation_command(
          zorvic::container::grow_forward | zorvic::container::new_block, 1, want, want, &received, p);
      if (r.memory == nullptr) std::abort();
      ++growths;
      if (r.expanded != 0) {
        ++in_place;
      } else {
        std::memcpy(r.memory, p, size);
        dlmalloc_free(p);
      }
      p = r.memory;
      std::memset(static_cast<char*>(p) + size, 1, want - size);
      size = want;
    }
    benchmark::DoNotOptimize(p);
    dlmalloc_free(p);
  }
  state.counters["in_place"] = static_cast<double>(in_place) / static_cast<double>(growths);
}

void vector_glibc_realloc(benchmark::State& state) {
  malloc_trim(0);
  const std::size_t last = last_size_of(state);
  std::size_t growths = 0, in_place = 0;
  for (auto _ : state) {
    std::size_t size = first_size;
    void* p = std::malloc(size);
    std::memset(p, 1, size);
    while (size < last) {
      const std::size_t want = size * 2;
      void* q = std::realloc(p, want);
      if (q == nullptr) std::abort();
      ++growths;
      if (q == p) ++in_place;
      p = q;
      std::memset(static_cast<char*>(p) + size, 1, want - size);
      size = want;
    }
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.counters["in_place"] = static_cast<double>(in_place) / static_cast<double>(growths);
}

}  // namespace

BENCHMARK(nodes_batch_allocate)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(nodes_zorvic_malloc_each)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(nodes_glibc_malloc_each)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(nodes_batch_release)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(nodes_zorvic_free_each)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(nodes_glibc_free_each)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(vector_zorvic_command)
    ->Args({last_size, 0})
    ->Args({last_size, 1})
    ->Args({128 << 10, 0})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(vector_glibc_realloc)->Args({last_size, 0})->Args({128 << 10, 0})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
