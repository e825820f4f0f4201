// Registry lookups from 1, 2, 4 and 8 threads: the registry against the same map behind
// std::shared_mutex; each once alone and once while another thread keeps taking the exclusive
// lock (re-registering a present key, which changes nothing).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "detail/key_order.hpp"
#include "zorvic/type_erasure/register_binding.hpp"

namespace {

using zorvic::type_erasure::detail::key_less;
using zorvic::type_erasure::detail::key_type;
// Must stay a power of two: run() wraps its index with key_count - 1 as a bit mask, so 70 & 63
// gives key 6.
constexpr int key_count = 64;

template <int N>
struct tag {};
template <int N>
void fn() {}

struct fixture {
  std::vector<key_type> keys;
  std::vector<void (*)()> fns;
};

// N runs from 0 to 63, and each tag<N> is a distinct type, so no two keys are equal. Both folds
// expand left to right, which is what pairs keys[i] with fns[i].
template <int... N>
fixture make_fixture(std::integer_sequence<int, N...>) {
  fixture f;
  (f.keys.push_back({&typeid(tag<N>), &typeid(int)}), ...);
  (f.fns.push_back(&fn<N>), ...);
  return f;
}

// The static is built once even if several benchmark threads arrive together, and it is const
// afterwards, so the threads read it without a lock.
const fixture& keys() {
  static const fixture f = make_fixture(std::make_integer_sequence<int, key_count>());
  return f;
}

// The peer: the same map and key order behind std::shared_mutex.
struct shared_mutex_registry {
  std::map<key_type, void (*)(), key_less> functions;
  std::shared_mutex lock;
  // emplace leaves an existing entry alone, so adding a present key costs the exclusive lock and a
  // search but keeps the first function.
  void add(const key_type& k, void (*f)()) {
    std::unique_lock<std::shared_mutex> g(lock);
    functions.emplace(k, f);
  }
  // The pointer is returned by value, so the caller may use it after the shared lock is released.
  // An absent key throws.
  void (*find(const key_type& k))() {
    std::shared_lock<std::shared_mutex> g(lock);
    const auto it = functions.find(k);
    if (it == functions.end()) throw zorvic::type_erasure::bad_any_cast();
    return it->second;
  }
};
shared_mutex_registry& peer() {
  static shared_mutex_registry r;
  return r;
}

void register_all() {
  // Every benchmark thread gets here. The first runs the lambda while the others wait on the
  // static's initialisation, so no lookup starts before all the keys are present.
  static const bool done = [] {
    for (int i = 0; i < key_count; ++i) {
      zorvic::type_erasure::detail::register_function_impl(keys().keys[i], keys().fns[i]);
      peer().add(keys().keys[i], keys().fns[i]);
    }
    return true;
  }();
  (void)done;
}

// Another thread taking the exclusive lock over and over while the lookups run.
class writer {
 public:
  template <class F>
  explicit writer(F f)
      : thread_([this, f] {
          while (!stop_.load(std::memory_order_relaxed)) {
            f();
            writes_.fetch_add(1, std::memory_order_relaxed);
          }
        }) {}
  ~writer() {
    // The flag must be set before the join, or the loop in thread_ would never end.
    stop_.store(true);
    thread_.join();
  }
  long writes() const { return writes_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> writes_{0};
  // Declared last so that both atomics are initialised before the thread starts using them.
  std::thread thread_;
};

// A plain pointer is enough because only benchmark thread 0 creates, reads and deletes the writer.
writer* background = nullptr;

template <class Lookup, class Register>
void run(benchmark::State& state, Lookup lookup, Register reg, bool with_writer) {
  register_all();
  // Set up before the timed loop, whose entry and exit synchronise the benchmark threads, so the
  // writer is active throughout the measurement.
  if (with_writer && state.thread_index() == 0) background = new writer(reg);
  const auto& k = keys();
  // Spreads the starting keys: thread 3 begins at 21.
  int i = state.thread_index() * 7;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup(k.keys[i & (key_count - 1)]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  if (with_writer && state.thread_index() == 0) {
    state.counters["writes"] = static_cast<double>(background->writes());
    delete background;
    background = nullptr;
  }
}

auto zorvic_lookup = [](const key_type& k) { return zorvic::type_erasure::detail::lookup_function_impl(k); };
auto zorvic_register = [] {
  zorvic::type_erasure::detail::register_function_impl(keys().keys[0], keys().fns[1]);
};
auto peer_lookup = [](const key_type& k) { return peer().find(k); };
// keys[0] was registered with fns[0], so this add finds it present and the map is not modified
// while readers use it.
auto peer_register = [] { peer().add(keys().keys[0], keys().fns[1]); };

void BM_lookup_registry(benchmark::State& s) { run(s, zorvic_lookup, zorvic_register, false); }
void BM_lookup_shared_mutex(benchmark::State& s) { run(s, peer_lookup, peer_register, false); }
void BM_lookup_registry_with_writer(benchmark::State& s) { run(s, zorvic_lookup, zorvic_register, true); }
void BM_lookup_shared_mutex_with_writer(benchmark::State& s) { run(s, peer_lookup, peer_register, true); }

BENCHMARK(BM_lookup_registry)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_lookup_shared_mutex)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_lookup_registry_with_writer)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_lookup_shared_mutex_with_writer)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
