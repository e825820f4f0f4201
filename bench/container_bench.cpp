// Random sizes of 8..512 bytes, a working set of 10^4 live blocks, one release and one
// allocation per iteration: throughput (1 and 4 threads, each with its own working set) and the
// peak resident memory of the same workload, each allocator in a fresh process.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jemalloc/jemalloc.h>
#include <mimalloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zorvic/container/allocator.hpp"

namespace {

// mimalloc's shared library also defines __libc_malloc; glibc's own is looked up in libc itself.
struct libc_entry_points {
  void* (*malloc)(std::size_t) = nullptr;
  void (*free)(void*) = nullptr;
  // RTLD_NOLOAD only yields a handle to a libc already in the process, and dlsym on that handle
  // does not start from the global scope, where another library's definition could be found first.
  // Either symbol missing ends the program before main, since libc is a global.
  libc_entry_points() {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (libc == nullptr) std::abort();
    malloc = reinterpret_cast<void* (*)(std::size_t)>(dlsym(libc, "__libc_malloc"));
    free = reinterpret_cast<void (*)(void*)>(dlsym(libc, "__libc_free"));
    if (malloc == nullptr || free == nullptr) std::abort();
  }
};
const libc_entry_points libc;

// The four heap types share one static interface, so working_set picks its allocator at compile
// time. name doubles as the argument by which main selects the type in the child process.
struct zorvic_heap {
  static constexpr const char* name = "zorvic";
  static void* allocate(std::size_t n) { return zorvic::container::dlmalloc_malloc(n); }
  static void release(void* p) { zorvic::container::dlmalloc_free(p); }
};
struct glibc_heap {
  static constexpr const char* name = "glibc";
  static void* allocate(std::size_t n) { return libc.malloc(n); }
  static void release(void* p) { libc.free(p); }
};
struct jemalloc_heap {
  static constexpr const char* name = "jemalloc";
  // mallocx requires a nonzero size; the script's sizes start at 8.
  static void* allocate(std::size_t n) { return mallocx(n, 0); }
  static void release(void* p) { dallocx(p, 0); }
};
struct mimalloc_heap {
  static constexpr const char* name = "mimalloc";
  static void* allocate(std::size_t n) { return mi_malloc(n); }
  static void release(void* p) { mi_free(p); }
};

constexpr std::size_t live_blocks = 10000;
constexpr std::size_t script_length = 1 << 16;  // pre-drawn sizes and slots, reused cyclically

// The same seed gives the same sequence, so each allocator faces identical requests.
struct script {
  std::vector<std::uint32_t> sizes;
  std::vector<std::uint32_t> slots;
  explicit script(unsigned seed) : sizes(script_length), slots(script_length) {
    std::mt19937 rng(seed);
    // rng() % 505 is 0..504, hence sizes 8..512 inclusive.
    for (auto& s : sizes) s = 8 + rng() % 505;
    for (auto& s : slots) s = static_cast<std::uint32_t>(rng() % live_blocks);
  }
};

template <class Heap>
struct working_set {
  // Between steps every entry owns one live block; the destructor relies on it to release each
  // once.
  std::vector<void*> blocks;
  explicit working_set(const script& s) : blocks(live_blocks) {
    for (std::size_t i = 0; i < live_blocks; ++i) {
      // 7 is coprime to the length 65536, so the initial blocks use distinct script entries: i =
      // 9999 gives 69993 mod 65536 = 4457.
      blocks[i] = Heap::allocate(s.sizes[(i * 7) % script_length]);
      // Writing to the block makes its page resident, which the memory measurement depends on.
      static_cast<char*>(blocks[i])[0] = 1;
    }
  }
  ~working_set() {
    for (void* p : blocks) Heap::release(p);
  }
  // One release and one allocation.
  void step(const script& s, std::size_t k) {
    // The mask replaces a modulo and needs script_length to be a power of two: k = 65536 wraps to
    // entry 0.
    const std::size_t i = s.slots[k & (script_length - 1)];
    Heap::release(blocks[i]);
    void* p = Heap::allocate(s.sizes[k & (script_length - 1)]);
    static_cast<char*>(p)[0] = static_cast<char>(k);
    blocks[i] = p;
  }
};

// Script and working set are built before the timed loop and destroyed after it. The seed differs
// per thread, and nothing in the set is shared, so threads meet only inside the allocator.
template <class Heap>
void pairs(benchmark::State& state) {
  const script s(1234u + static_cast<unsigned>(state.thread_index()));
  working_set<Heap> set(s);
  std::size_t k = 0;
  for (auto _ : state) {
    set.step(s, k++);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// --- peak resident memory, measured in a child process of its own ---

constexpr long rss_steps = 2000000;

// Reads one number from the process's status; field includes the colon. n + 1 also skips the tab
// after it, and strtol stops at the unit. Returns -1 when no line matches.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
  return -1;
}

// The result is the high-water mark minus the resident size at the start, so releasing the set
// before printing does not lower it. It includes the script's two vectors, 2 * 65536 * 4 bytes =
// 512 KiB, the same for each allocator.
template <class Heap>
int rss_child() {
  const long baseline = status_kib("VmRSS:");
  {
    const script s(1234u);
    working_set<Heap> set(s);
    for (long k = 0; k < rss_steps; ++k) set.step(s, static_cast<std::size_t>(k));
  }
  std::printf("%ld\n", status_kib("VmHWM:") - baseline);
  return 0;
}

// Executes the program anew instead of working in the forked copy, which would start with the
// parent's heap already populated. Returns -1 if the pipe fails or the child writes nothing.
long run_rss_child(const char* name) {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    close(fd[0]);
    execl("/proc/self/exe", "bench_container", "--rss-child", name, static_cast<char*>(nullptr));
    // _exit runs no exit handlers and flushes no inherited stdio buffers, which would otherwise
    // land in the pipe as the result.
    _exit(127);
  }
  // With the parent's write end open, read would never see end of file if the child exits without
  // output.
  close(fd[1]);
  char buf[64] = {};
  // The child prints one short line; the byte held back keeps buf terminated.
  const ssize_t got = read(fd[0], buf, sizeof buf - 1);
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got > 0 ? std::strtol(buf, nullptr, 10) : -1;
}

// The figure of interest is the counter, not the time, which covers the whole child run; -1 there
// marks a failed run.
template <class Heap>
void peak_rss(benchmark::State& state) {
  long kib = -1;
  for (auto _ : state) kib = run_rss_child(Heap::name);
  state.counters["peak_rss_KiB"] = static_cast<double>(kib);
}

const char* where(const void* f) {
  Dl_info info;
  return dladdr(f, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "?";
}

}  // namespace

BENCHMARK_TEMPLATE(pairs, zorvic_heap)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(pairs, glibc_heap)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(pairs, jemalloc_heap)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(pairs, mimalloc_heap)->Threads(1)->Threads(4)->UseRealTime();
// One iteration, as each is a full child run of 2,000,000 steps.
BENCHMARK_TEMPLATE(peak_rss, zorvic_heap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(peak_rss, glibc_heap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(peak_rss, jemalloc_heap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(peak_rss, mimalloc_heap)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Child mode is handled before any benchmark setup, so that the number is all that reaches the
  // pipe. An unknown name exits with 2.
  if (argc == 3 && std::strcmp(argv[1], "--rss-child") == 0) {
    const std::string name = argv[2];
    if (name == zorvic_heap::name) return rss_child<zorvic_heap>();
    if (name == glibc_heap::name) return rss_child<glibc_heap>();
    if (name == jemalloc_heap::name) return rss_child<jemalloc_heap>();
    if (name == mimalloc_heap::name) return rss_child<mimalloc_heap>();
    return 2;
  }
  // What is measured: each entry point and the library it resolved to.
  benchmark::AddCustomContext("zorvic dlmalloc_malloc",
                              where(reinterpret_cast<const void*>(&zorvic::container::dlmalloc_malloc)));
  benchmark::AddCustomContext("glibc __libc_malloc", where(reinterpret_cast<const void*>(libc.malloc)));
  benchmark::AddCustomContext("jemalloc mallocx", where(reinterpret_cast<const void*>(&mallocx)));
  benchmark::AddCustomContext("mimalloc mi_malloc", where(reinterpret_cast<const void*>(&mi_malloc)));
  // The malloc found by global lookup, which may differ from all of the above.
  benchmark::AddCustomContext("program malloc", where(dlsym(RTLD_DEFAULT, "malloc")));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
