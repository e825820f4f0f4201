// The process's malloc under load, whichever allocator that is: malloc_compare.sh runs this
// program once per allocator (glibc as is, the others through LD_PRELOAD), each case in a process
// of its own, so that its peak resident memory is its own.
//   random_pairs/<min>/<max>/<live>   each thread keeps `live` blocks of random sizes in [min, max]
//                                     and replaces a random one per operation
//   cross_thread/<min>/<max>/<live>   the same over one array shared by all threads, so that
//                                     blocks are released by other threads than their allocators
// Counters: items per second (operations), peak_rss_MiB (the process's peak so far).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct xorshift {
  std::uint64_t s;
  std::uint64_t operator()() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

std::size_t size_in(xorshift& rng, std::size_t lo, std::size_t hi) { return lo + rng() % (hi - lo + 1); }

void* make(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n));
  if (p == nullptr) std::abort();
  p[0] = 1;  // touch it, as a user would
  p[n - 1] = 2;
  return p;
}

double peak_rss_mib() {
  struct rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void random_pairs(benchmark::State& state) {
  const auto lo = static_cast<std::size_t>(state.range(0));
  const auto hi = static_cast<std::size_t>(state.range(1));
  const auto live = static_cast<std::size_t>(state.range(2));
  xorshift rng{0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(state.thread_index() + 1)};
  std::vector<void*> blocks(live);
  for (auto& b : blocks) b = make(size_in(rng, lo, hi));
  for (auto _ : state) {
    void*& b = blocks[rng() % live];
    std::free(b);
    b = make(size_in(rng, lo, hi));
  }
  for (void* b : blocks) std::free(b);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) state.counters["peak_rss_MiB"] = peak_rss_mib();
}

// One array for all threads; a slot is taken over by exchange, so that each block is released
// by whichever thread meets it next.
std::unique_ptr<std::atomic<void*>[]> shared_blocks;
std::size_t shared_count = 0;

void cross_thread(benchmark::State& state) {
  const auto lo = static_cast<std::size_t>(state.range(0));
  const auto hi = static_cast<std::size_t>(state.range(1));
  const auto live = static_cast<std::size_t>(state.range(2));
  if (state.thread_index() == 0) {
    shared_count = live * static_cast<std::size_t>(state.threads());
    shared_blocks.reset(new std::atomic<void*>[shared_count]);
    xorshift rng{12345};
    for (std::size_t i = 0; i < shared_count; ++i) shared_blocks[i].store(make(size_in(rng, lo, hi)));
  }
  xorshift rng{0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(state.thread_index() + 1)};
  for (auto _ : state) {
    void* fresh = make(size_in(rng, lo, hi));
    std::free(shared_blocks[rng() % shared_count].exchange(fresh, std::memory_order_acq_rel));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    for (std::size_t i = 0; i < shared_count; ++i) std::free(shared_blocks[i].load());
    shared_blocks.reset();
    state.counters["peak_rss_MiB"] = peak_rss_mib();
  }
}

// Every allocator does the same work (a fixed count of operations per thread, in one run): the
// peak memory after a cross-thread run grows with the operations done, so that a run as long as
// a time took would charge the faster allocator with more memory.
void small_blocks(benchmark::internal::Benchmark* b) {
  b->Args({8, 512, 10000})->Iterations(10000000);
  b->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
}
void large_blocks(benchmark::internal::Benchmark* b) {
  b->Args({16384, 65536, 1000})->Iterations(1000000);
  b->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
}

BENCHMARK(random_pairs)->Apply(small_blocks);
BENCHMARK(random_pairs)->Apply(large_blocks);
BENCHMARK(cross_thread)->Apply(small_blocks);
BENCHMARK(cross_thread)->Apply(large_blocks);

}  // namespace

BENCHMARK_MAIN();
