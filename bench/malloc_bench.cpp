// The process's malloc under load, whichever allocator that is: malloc_compare.py runs this
// program once per allocator and case (glibc as is, the others through LD_PRELOAD), so that each
// case's peak resident memory is its own. Every case is one run of a fixed amount of work on
// <threads> threads of its own (started, then released together); its time is the wall time from
// the release until the last thread finished its work (not its clean-up).
//   live_replace/<threads>   each thread keeps 5000 live blocks of random sizes 8..1000 B and
//                            replaces a random one per step (frees in random order, blocks spread
//                            over megabytes: their heads miss the cache)
//   batches16/<threads>      each thread frees and allocates again batches of 25..1600 blocks of
//                            16 B (the first n of 1600, n random per round)
//   producer_consumer/<t>    max(1, t/2) producers allocate blocks of 8..256 B and hand them, 64 at
//                            a time, to as many consumers, which release every one (every release
//                            crosses threads; consumers never allocate); at most 64 batches wait
//   large_loop/<threads>     each thread keeps 20 buffers of 5..25 MB and replaces a random one
//                            per step with a new zero-filled one (new char[n]())
//   mixed_cross/<threads>    one array of 10^4 slots per thread for all threads: each step
//                            allocates a block of mixed size (60 % 16..256 B, 30 % 256 B..4 KiB,
//                            10 % 4..32 KiB) and swaps it into a random slot, releasing what was
//                            there (with several threads, mostly blocks of another thread)
// Counter: peak_rss_MiB (the process's peak resident memory, VmHWM).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

struct xorshift {
  std::uint64_t s;
  std::uint64_t operator()() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};
xorshift rng_for(unsigned thread) { return xorshift{0x9E3779B97F4A7C15ull * (thread + 1)}; }

std::size_t size_in(xorshift& rng, std::size_t lo, std::size_t hi) { return lo + rng() % (hi - lo + 1); }

void* make(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n));
  if (p == nullptr) std::abort();
  p[0] = 1;  // touched, as a user would
  p[n - 1] = 2;
  return p;
}

// VmHWM of /proc/self/status: the peak of this program alone (ru_maxrss keeps the peak of what
// ran in the process before the exec, here the benchmark driver).
double peak_rss_mib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
  std::fclose(f);
  return kib / 1024.0;
}

// Runs body(thread, done) on `threads` threads released together; body calls done() when its
// timed work is over. Returns the seconds from the release to the last done().
template <class Body>
double run_threads(unsigned threads, Body body) {
  std::atomic<unsigned> ready{0};
  std::atomic<bool> go{false};
  std::vector<clock_type::time_point> ends(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      body(t, [&ends, t] { ends[t] = clock_type::now(); });
    });
  while (ready.load() < threads) std::this_thread::yield();
  const clock_type::time_point start = clock_type::now();
  go.store(true, std::memory_order_release);
  for (auto& th : pool) th.join();
  clock_type::time_point last = start;
  for (const auto& e : ends)
    if (e > last) last = e;
  return std::chrono::duration<double>(last - start).count();
}

constexpr std::uint64_t live_steps = 3000000;

double live_replace(unsigned threads) {
  return run_threads(threads, [](unsigned t, auto done) {
    xorshift rng = rng_for(t);
    std::vector<void*> blocks(5000);
    for (auto& b : blocks) b = make(size_in(rng, 8, 1000));
    for (std::uint64_t i = 0; i < live_steps; ++i) {
      void*& b = blocks[rng() % blocks.size()];
      std::free(b);
      b = make(size_in(rng, 8, 1000));
    }
    done();
    for (void* b : blocks) std::free(b);
  });
}

constexpr std::uint64_t batch_blocks = 8000000;

double batches16(unsigned threads) {
  return run_threads(threads, [](unsigned t, auto done) {
    xorshift rng = rng_for(t);
    std::vector<void*> blocks(1600);
    for (auto& b : blocks) b = make(16);
    for (std::uint64_t moved = 0; moved < batch_blocks;) {
      const std::size_t n = size_in(rng, 25, 1600);
      for (std::size_t k = 0; k < n; ++k) std::free(blocks[k]);
      for (std::size_t k = 0; k < n; ++k) blocks[k] = make(16);
      moved += n;
    }
    done();
    for (void* b : blocks) std::free(b);
  });
}

// One producer's batches to one consumer: a ring of batch pointers, one writer and one reader.
struct batch_queue {
  static constexpr unsigned depth = 64;
  static constexpr unsigned batch = 64;
  std::unique_ptr<void*[]> slots[depth];
  alignas(64) std::atomic<std::uint64_t> head{0};  // written by the consumer
  alignas(64) std::atomic<std::uint64_t> tail{0};  // written by the producer
  batch_queue() {
    for (auto& s : slots) s.reset(new void*[batch]);
  }
};

constexpr std::uint64_t produced_blocks = 4000000;

double producer_consumer(unsigned threads) {
  const unsigned pairs = threads < 2 ? 1 : threads / 2;
  std::vector<std::unique_ptr<batch_queue>> queues;
  for (unsigned i = 0; i < pairs; ++i) queues.emplace_back(new batch_queue);
  return run_threads(2 * pairs, [&queues, pairs](unsigned t, auto done) {
    batch_queue& q = *queues[t % pairs];
    if (t < pairs) {  // producer
      xorshift rng = rng_for(t);
      for (std::uint64_t made = 0; made < produced_blocks; made += batch_queue::batch) {
        const std::uint64_t at = q.tail.load(std::memory_order_relaxed);
        while (at - q.head.load(std::memory_order_acquire) == batch_queue::depth) std::this_thread::yield();
        void** slot = q.slots[at % batch_queue::depth].get();
        for (unsigned k = 0; k < batch_queue::batch; ++k) slot[k] = make(size_in(rng, 8, 256));
        q.tail.store(at + 1, std::memory_order_release);
      }
    } else {  // consumer
      for (std::uint64_t freed = 0; freed < produced_blocks; freed += batch_queue::batch) {
        const std::uint64_t at = q.head.load(std::memory_order_relaxed);
        while (q.tail.load(std::memory_order_acquire) == at) std::this_thread::yield();
        void** slot = q.slots[at % batch_queue::depth].get();
        for (unsigned k = 0; k < batch_queue::batch; ++k) std::free(slot[k]);
        q.head.store(at + 1, std::memory_order_release);
      }
    }
    done();
  });
}

constexpr unsigned large_steps = 300;

double large_loop(unsigned threads) {
  return run_threads(threads, [](unsigned t, auto done) {
    xorshift rng = rng_for(t);
    std::unique_ptr<char[]> buffers[20];
    for (unsigned i = 0; i < large_steps; ++i) {
      const std::size_t n = size_in(rng, 5u << 20, 25u << 20);
      buffers[rng() % 20].reset(new char[n]());
    }
    done();
  });
}

constexpr std::uint64_t mixed_steps = 2000000;
constexpr std::size_t mixed_slots = 10000;

std::size_t mixed_size(xorshift& rng) {
  const unsigned kind = static_cast<unsigned>(rng() % 10);
  if (kind < 6) return size_in(rng, 16, 256);
  if (kind < 9) return size_in(rng, 257, 4096);
  return size_in(rng, 4097, 32768);
}

double mixed_cross(unsigned threads) {
  const std::size_t count = mixed_slots * threads;
  std::unique_ptr<std::atomic<void*>[]> slots(new std::atomic<void*>[count]);
  xorshift fill{12345};
  for (std::size_t i = 0; i < count; ++i) slots[i].store(make(mixed_size(fill)));
  const double seconds = run_threads(threads, [&slots, count](unsigned t, auto done) {
    xorshift rng = rng_for(t);
    for (std::uint64_t i = 0; i < mixed_steps; ++i) {
      void* fresh = make(mixed_size(rng));
      std::free(slots[rng() % count].exchange(fresh, std::memory_order_acq_rel));
    }
    done();
  });
  for (std::size_t i = 0; i < count; ++i) std::free(slots[i].load());
  return seconds;
}

void run_case(benchmark::State& state, double (*workload)(unsigned)) {
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) state.SetIterationTime(workload(threads));
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void threads_1_4_8(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(run_case, live_replace, &live_replace)->Apply(threads_1_4_8);
BENCHMARK_CAPTURE(run_case, batches16, &batches16)->Apply(threads_1_4_8);
BENCHMARK_CAPTURE(run_case, producer_consumer, &producer_consumer)->Apply(threads_1_4_8);
BENCHMARK_CAPTURE(run_case, large_loop, &large_loop)->Apply(threads_1_4_8);
BENCHMARK_CAPTURE(run_case, mixed_cross, &mixed_cross)->Apply(threads_1_4_8);

}  // namespace

BENCHMARK_MAIN();
