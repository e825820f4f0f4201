// The memory resources against libstdc++'s std::pmr in one binary: a monotonic arena, the pool
// resources under random alloc/free with a fixed working set, a list built and destroyed through
// the polymorphic allocator, and the synchronized pool shared by 1, 4 and 8 threads (also with
// each thread pinned to a processor of its own, where every lock holder and waiter runs at once:
// the lock's sleeps then dominate). Both sides
// take their upstream memory from operator new through a counting resource, whose peak is
// reported as the counter upstream_peak (bytes).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <memory_resource>
#include <random>
#include <thread>
#include <vector>

#include "zorvic/container/pmr/containers.hpp"
#include "zorvic/container/pmr/global_resource.hpp"
#include "zorvic/container/pmr/monotonic_buffer_resource.hpp"
#include "zorvic/container/pmr/synchronized_pool_resource.hpp"
#include "zorvic/container/pmr/unsynchronized_pool_resource.hpp"

namespace {

namespace zp = zorvic::container::pmr;

// Bytes held from operator new now and at most; atomic for the threaded runs.
struct upstream_count {
  std::atomic<std::size_t> now{0}, peak{0};
  void add(std::size_t n) {
    const std::size_t v = now.fetch_add(n, std::memory_order_relaxed) + n;
    std::size_t p = peak.load(std::memory_order_relaxed);
    while (v > p && !peak.compare_exchange_weak(p, v, std::memory_order_relaxed)) {
    }
  }
  void sub(std::size_t n) { now.fetch_sub(n, std::memory_order_relaxed); }
};

class zorvic_counting final : public zp::memory_resource {
 public:
  upstream_count count;

 private:
  void* do_allocate(std::size_t n, std::size_t a) override {
    count.add(n);
    return zp::new_delete_resource()->allocate(n, a);
  }
  void do_deallocate(void* p, std::size_t n, std::size_t a) override {
    count.sub(n);
    zp::new_delete_resource()->deallocate(p, n, a);
  }
  bool do_is_equal(const zp::memory_resource& o) const noexcept override { return &o == this; }
};

class std_counting final : public std::pmr::memory_resource {
 public:
  upstream_count count;

 private:
  void* do_allocate(std::size_t n, std::size_t a) override {
    count.add(n);
    return std::pmr::new_delete_resource()->allocate(n, a);
  }
  void do_deallocate(void* p, std::size_t n, std::size_t a) override {
    count.sub(n);
    std::pmr::new_delete_resource()->deallocate(p, n, a);
  }
  bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return &o == this; }
};

struct zorvic_side {
  using counting = zorvic_counting;
  using monotonic = zp::monotonic_buffer_resource;
  using unsynchronized = zp::unsynchronized_pool_resource;
  using synchronized = zp::synchronized_pool_resource;
  using options = zp::pool_options;
  template <class T>
  using list = zp::list<T>;
};
struct std_side {
  using counting = std_counting;
  using monotonic = std::pmr::monotonic_buffer_resource;
  using unsynchronized = std::pmr::unsynchronized_pool_resource;
  using synchronized = std::pmr::synchronized_pool_resource;
  using options = std::pmr::pool_options;
  template <class T>
  using list = std::pmr::list<T>;
};

// Pre-drawn sizes and slots, reused cyclically.
struct script {
  std::vector<std::uint32_t> sizes, slots;
  script(std::size_t n, std::uint32_t lo, std::uint32_t hi, std::size_t live, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::uint32_t> size(lo, hi);
    std::uniform_int_distribution<std::uint32_t> slot(0, static_cast<std::uint32_t>(live - 1));
    for (std::size_t i = 0; i < n; ++i) {
      sizes.push_back(size(rng));
      slots.push_back(slot(rng));
    }
  }
};

constexpr std::size_t align = 8;

// 10^6 allocations of 16..128 bytes from an arena made by make(upstream), then its release.
template <class Side, class Make>
void run_monotonic(benchmark::State& state, Make make) {
  static const script s(1 << 20, 16, 128, 1, 1);
  typename Side::counting up;
  for (auto _ : state) {
    auto arena = make(&up);
    for (std::size_t i = 0; i < 1000000; ++i) {
      void* p = arena->allocate(s.sizes[i], align);
      *static_cast<char*>(p) = 1;
      benchmark::DoNotOptimize(p);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
  state.counters["upstream_peak"] = double(up.count.peak.load());
}

// A fresh arena: its buffers come from upstream as it grows.
template <class Side>
void monotonic_arena(benchmark::State& state) {
  run_monotonic<Side>(state, [](auto* up) { return std::make_unique<typename Side::monotonic>(up); });
}

// A caller's buffer that holds every request (touched once before): the resource's own path,
// without upstream calls or page faults.
template <class Side>
void monotonic_in_buffer(benchmark::State& state) {
  static std::vector<char> buffer(std::size_t(80) << 20, 1);
  run_monotonic<Side>(state, [](auto* up) {
    return std::make_unique<typename Side::monotonic>(buffer.data(), buffer.size(), up);
  });
}

// A working set of live blocks of 16..512 bytes; each step frees a random one and allocates a new
// one in its place.
template <class Resource>
struct working_set {
  struct slot {
    void* p;
    std::size_t bytes;
  };
  std::vector<slot> slots;
  const script& s;
  std::size_t next = 0;
  working_set(Resource& r, const script& sc, std::size_t live) : slots(live), s(sc) {
    for (std::size_t i = 0; i < live; ++i) slots[i] = {r.allocate(s.sizes[i], align), s.sizes[i]};
  }
  void step(Resource& r) {
    const std::size_t k = next++ & (s.sizes.size() - 1);
    slot& sl = slots[s.slots[k]];
    r.deallocate(sl.p, sl.bytes, align);
    sl = {r.allocate(s.sizes[k], align), s.sizes[k]};
    *static_cast<char*>(sl.p) = 1;
  }
  void clear(Resource& r) {
    for (slot& sl : slots) r.deallocate(sl.p, sl.bytes, align);
  }
};

template <class Side>
void pool_random(benchmark::State& state) {
  static const script s(1 << 16, 16, 512, 10000, 2);
  typename Side::counting up;
  {
    typename Side::unsynchronized pool(&up);
    working_set<typename Side::unsynchronized> ws(pool, s, 10000);
    for (auto _ : state) ws.step(pool);
    ws.clear(pool);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["upstream_peak"] = double(up.count.peak.load());
}

// A list of 10^5 ints built and destroyed through the polymorphic allocator over a pool.
template <class Side>
void pool_list(benchmark::State& state) {
  typename Side::counting up;
  {
    typename Side::unsynchronized pool(&up);
    for (auto _ : state) {
      typename Side::template list<int> l(&pool);
      for (int i = 0; i < 100000; ++i) l.push_back(i);
      benchmark::DoNotOptimize(l.back());
    }
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  state.counters["upstream_peak"] = double(up.count.peak.load());
}

// One shared synchronized pool; each thread its own working set of 10^3 blocks of 16..512 bytes.
template <class Side>
void synchronized_shared(benchmark::State& state) {
  static typename Side::counting up;
  static typename Side::synchronized pool(&up);
  static const script s(1 << 16, 16, 512, 1000, 3);
  working_set<typename Side::synchronized> ws(pool, s, 1000);
  ws.next = std::size_t(state.thread_index()) * 7919;
  for (auto _ : state) ws.step(pool);
  ws.clear(pool);
  state.SetItemsProcessed(state.iterations());
}

// Pins the calling thread to the index-th processor the process may run on, for the scope; with
// fewer processors than threads the benchmark reports an error instead of sharing them.
class pinned {
 public:
  pinned(benchmark::State& state, int index) : thread_(pthread_self()) {
    pthread_getaffinity_np(thread_, sizeof saved_, &saved_);
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed) || seen++ != index) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      pinned_ = pthread_setaffinity_np(thread_, sizeof one, &one) == 0;
      break;
    }
    if (!pinned_) state.SkipWithError("fewer processors than threads");
  }
  ~pinned() { pthread_setaffinity_np(thread_, sizeof saved_, &saved_); }
  pinned(const pinned&) = delete;
  pinned& operator=(const pinned&) = delete;

 private:
  pthread_t thread_;
  cpu_set_t saved_;
  bool pinned_ = false;
};

// synchronized_shared with every thread on a processor of its own.
template <class Side>
void synchronized_shared_pinned(benchmark::State& state) {
  const pinned on_own_processor(state, state.thread_index());
  synchronized_shared<Side>(state);
}

// Every thread waits here until all `threads` have arrived (the generation counts the rounds).
struct round_barrier {
  std::atomic<int> arrived{0};
  std::atomic<unsigned> generation{0};
  void wait(int threads) {
    const unsigned g = generation.load(std::memory_order_acquire);
    if (arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == threads) {
      arrived.store(0, std::memory_order_relaxed);
      generation.fetch_add(1, std::memory_order_release);
    } else {
      while (generation.load(std::memory_order_acquire) == g) std::this_thread::yield();
    }
  }
};

// As synchronized_shared_pinned, but each iteration is a round of 10^4 steps in every thread
// that ends when the last thread is done: a thread that sleeps in the lock holds up the round,
// as it holds up a program whose threads wait for each other's results.
template <class Side>
void synchronized_rounds_pinned(benchmark::State& state) {
  static typename Side::counting up;
  static typename Side::synchronized pool(&up);
  static const script s(1 << 16, 16, 512, 1000, 4);
  static round_barrier barrier;
  constexpr int steps = 10000;
  const pinned on_own_processor(state, state.thread_index());
  working_set<typename Side::synchronized> ws(pool, s, 1000);
  ws.next = std::size_t(state.thread_index()) * 7919;
  for (auto _ : state) {
    barrier.wait(state.threads());
    for (int i = 0; i < steps; ++i) ws.step(pool);
    barrier.wait(state.threads());
  }
  ws.clear(pool);
  state.SetItemsProcessed(state.iterations() * steps);
}

}  // namespace

BENCHMARK_TEMPLATE(monotonic_arena, zorvic_side)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(monotonic_arena, std_side)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(monotonic_in_buffer, zorvic_side)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(monotonic_in_buffer, std_side)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(pool_random, zorvic_side);
BENCHMARK_TEMPLATE(pool_random, std_side);
BENCHMARK_TEMPLATE(pool_list, zorvic_side)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(pool_list, std_side)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(synchronized_shared, zorvic_side)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(synchronized_shared, std_side)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(synchronized_shared_pinned, zorvic_side)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(synchronized_shared_pinned, std_side)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(synchronized_rounds_pinned, zorvic_side)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(synchronized_rounds_pinned, std_side)->Threads(4)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
