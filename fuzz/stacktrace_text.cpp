// Fuzz target: the stack-trace text, with and without the symbol cache, from two threads at once.
//
// The input picks frames: addresses inside the mapped modules and at the edges of their
// segments, in anonymous mappings (one placed far above the executable, as a heap or a JIT
// region would be), null, all-ones, the kernel half, low addresses no one can map, any 64-bit
// value, known functions, and a library of its own before and after dlclose; each with any
// address kind. Between resolutions it creates and destroys symbol caches (in either thread)
// and loads and unloads that library. A second thread resolves the same frames while the first
// does. Oracle:
// - the line format: a frame's text is its name, or "0x" and the address in upper-case hex (two
//   digits per byte) when name() is empty, then " at file:line" when source_file() and
//   source_line() both give one, else nothing or " in " and a module name, on one line;
// - an address in no module (null, all-ones, the kernel half, the low addresses, inside an
//   anonymous mapping) shows its address alone, with no name, file or line;
// - a trace's text is its frames' lines: the index right-aligned in two columns, "# ", the
//   frame's text and a line feed;
// - the same frame gives the same text with and without a cache, and from either thread.
//
// Seeded fault: a real one, the fault this target was written against, in the library as it
// was: two threads resolving without a symbol cache at once now and then named an address as a
// module's last symbol. Caught within the first minute of every run as texts differing between
// the threads: an address at the executable's end alone in one and `_end in stacktrace_text` in
// the other, an address in the loaded library its function in one and `__TMC_END__` in the
// other. Not a change of ours, so nothing to revert; with the library's repair (issue 29) the
// target passes (checked on that code: 50,044 executions in 5 minutes).
#include <dlfcn.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <link.h>
#include <sys/mman.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "check.hpp"
#include "zorvic/stacktrace/frame.hpp"
#include "zorvic/stacktrace/symbol_cache.hpp"

extern "C" char _end;  // the end of the executable's data

namespace {

namespace st = zorvic::stacktrace;
using zorvic_fuzz::quoted;

constexpr std::size_t anonymous_size = 1 << 20;

struct range {
  std::uintptr_t start;
  std::uintptr_t end;
};

// The loaded segments of every module (the vDSO included), as the loader lists them now.
std::vector<range> module_segments() {
  std::vector<range> out;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* arg) {
        auto* segments = static_cast<std::vector<range>*>(arg);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
          const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          segments->push_back(range{start, start + ph.p_memsz});
        }
        return 0;
      },
      &out);
  return out;
}

// Anonymous mappings: one far above the executable's end, one wherever the system puts it.
struct anonymous_regions {
  char* far_above = nullptr;
  char* anywhere = nullptr;
  anonymous_regions() {
    const std::uintptr_t hint =
        (reinterpret_cast<std::uintptr_t>(&_end) + (std::uintptr_t(1) << 36)) & ~std::uintptr_t(0xfff);
    far_above = map(reinterpret_cast<void*>(hint));
    anywhere = map(nullptr);
  }
  static char* map(void* hint) {
    void* p = mmap(hint, anonymous_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    FUZZ_CHECK(p != MAP_FAILED) << "no anonymous mapping";
    return static_cast<char*>(p);
  }
};

// The library loaded and unloaded at the input's will.
struct plugin {
  void* handle = nullptr;
  std::uintptr_t function = 0;       // its exported function while loaded
  std::uintptr_t last_function = 0;  // where that was when it was last loaded

  void load() {
    if (handle != nullptr) return;
    handle = dlopen(ZORVIC_FUZZ_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    FUZZ_CHECK(handle != nullptr) << "dlopen " << ZORVIC_FUZZ_PLUGIN << ": " << dlerror();
    function = reinterpret_cast<std::uintptr_t>(dlsym(handle, "zorvic_fuzz_plugin_function"));
    last_function = function;
  }
  void unload() {
    if (handle == nullptr) return;
    dlclose(handle);
    handle = nullptr;
    function = 0;
  }
};

std::string hex_of(const void* address) {
  char buffer[2 + 2 * sizeof(void*) + 1];
  std::snprintf(buffer, sizeof buffer, "0x%0*llX", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
  return buffer;
}

struct pick {
  st::frame frame;
  bool no_module;  // known to lie in no module, however it is looked up
};

pick pick_frame(FuzzedDataProvider& in, const anonymous_regions& anon, const plugin& lib) {
  const auto kind = static_cast<st::frame::address_kind>(in.ConsumeIntegralInRange(0, 2));
  auto make = [kind](std::uintptr_t a, bool no_module) {
    return pick{st::frame(reinterpret_cast<const void*>(a), kind), no_module};
  };
  switch (in.ConsumeIntegralInRange(0, 11)) {
    case 0:
      return make(0, true);
    case 1:
      return make(~std::uintptr_t(0), true);
    case 2:  // the kernel half
      return make((std::uintptr_t(0xffff8) << 44) + in.ConsumeIntegral<std::uint32_t>(), true);
    case 3:  // below the lowest address a mapping may take
      return make(in.ConsumeIntegralInRange<std::uintptr_t>(2, 0xffff), true);
    case 4: {  // inside an anonymous mapping, away from its edges
      char* base = in.ConsumeBool() ? anon.far_above : anon.anywhere;
      return make(reinterpret_cast<std::uintptr_t>(base) +
                      in.ConsumeIntegralInRange<std::uintptr_t>(16, anonymous_size - 16),
                  true);
    }
    case 5: {  // an anonymous mapping's edges
      const std::uintptr_t base =
          reinterpret_cast<std::uintptr_t>(in.ConsumeBool() ? anon.far_above : anon.anywhere);
      return make(base + in.PickValueInArray<std::uintptr_t>({0, 1, anonymous_size - 1, anonymous_size}),
                  false);
    }
    case 6:
    case 7: {  // inside a module's segment, or at its edges
      const std::vector<range> segments = module_segments();
      const range r = segments[in.ConsumeIntegralInRange<std::size_t>(0, segments.size() - 1)];
      if (in.ConsumeBool())
        return make(r.start + in.ConsumeIntegralInRange<std::uintptr_t>(0, r.end - r.start - 1), false);
      const std::uintptr_t edges[] = {r.start, r.start + 1, r.end - 1, r.end, r.end + 1};
      return make(in.PickValueInArray(edges), false);
    }
    case 8:
      return make(in.ConsumeIntegral<std::uintptr_t>(), false);
    case 9:  // known functions
      return make(in.ConsumeBool() ? reinterpret_cast<std::uintptr_t>(&std::printf)
                                   : reinterpret_cast<std::uintptr_t>(&hex_of),
                  false);
    default:  // the library's function, loaded or gone
      return make((lib.function != 0 ? lib.function : lib.last_function) + in.ConsumeIntegralInRange(0, 64),
                  false);
  }
}

// One frame's text against its lookups and the line format.
void check_text(const pick& p, const std::string& text) {
  const st::frame& f = p.frame;
  const std::string hex = hex_of(f.address());
  const std::string name = f.name();
  const std::string file = f.source_file();
  const unsigned line = f.source_line();
  const std::string context =
      hex + " (kind " + std::to_string(static_cast<int>(f.kind())) + "): " + quoted(text);
  FUZZ_CHECK(text.find('\n') == std::string::npos) << "a frame's text spans lines: " << context;
  if (p.no_module) {
    FUZZ_CHECK(text == hex && name.empty() && file.empty() && line == 0)
        << "an address in no module is not shown alone: " << context << ", name " << quoted(name) << ", "
        << quoted(file) << ":" << line;
  }
  const std::string& head = name.empty() ? hex : name;
  FUZZ_CHECK(text.compare(0, head.size(), head) == 0)
      << "the text does not start with " << quoted(head) << ": " << context;
  const std::string rest = text.substr(head.size());
  if (!file.empty() && line != 0) {
    FUZZ_CHECK(rest == " at " + file + ":" + std::to_string(line))
        << "the text does not end in " << quoted(file) << ":" << line << ": " << context;
  } else {
    FUZZ_CHECK(rest.empty() || (rest.size() > 4 && rest.compare(0, 4, " in ") == 0))
        << "after the name the text has neither file and line nor module: " << context;
  }
}

std::string trace_of(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i < 10) out += ' ';
    out += std::to_string(i) + "# " + texts[i] + '\n';
  }
  return out;
}

std::vector<std::string> texts_of(const std::vector<pick>& picks) {
  std::vector<std::string> texts;
  for (const pick& p : picks) texts.push_back(st::to_string(p.frame));
  return texts;
}

// The second thread: resolves the frames it is given while the first thread resolves them too,
// creating or destroying a cache of its own halfway when asked to, or only dropping its cache.
class second_thread {
 public:
  second_thread() : thread_([this] { loop(); }) {}
  ~second_thread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // Starts a request; result() waits for it.
  void start(const std::vector<pick>& picks, bool toggle_cache, bool drop_cache = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    picks_ = picks;
    toggle_cache_ = toggle_cache;
    drop_cache_ = drop_cache;
    pending_ = true;
    wake_.notify_all();
  }
  std::vector<std::string> result() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !pending_; });
    return texts_;
  }
  void drop_cache() {
    start({}, false, true);
    result();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || pending_; });
      if (quit_) break;
      const std::vector<pick> picks = picks_;
      const bool toggle = toggle_cache_;
      if (drop_cache_) cache_.reset();
      lock.unlock();
      std::vector<std::string> texts;
      for (std::size_t i = 0; i < picks.size(); ++i) {
        if (toggle && i == picks.size() / 2) {
          if (cache_) {
            cache_.reset();
          } else {
            cache_ = std::make_unique<st::symbol_cache>();
          }
        }
        texts.push_back(st::to_string(picks[i].frame));
      }
      lock.lock();
      texts_ = std::move(texts);
      pending_ = false;
      wake_.notify_all();
    }
    cache_.reset();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<pick> picks_;
  std::vector<std::string> texts_;
  std::unique_ptr<st::symbol_cache> cache_;
  bool toggle_cache_ = false;
  bool drop_cache_ = false;
  bool pending_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: it starts once everything above is made
};

void run(FuzzedDataProvider& in) {
  static const anonymous_regions anon;
  static plugin lib;
  static second_thread other;
  std::vector<std::unique_ptr<st::symbol_cache>> caches;

  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0:
        if (caches.size() < 3) caches.push_back(std::make_unique<st::symbol_cache>());
        break;
      case 1:
        if (!caches.empty())
          caches.erase(caches.begin() + static_cast<std::ptrdiff_t>(
                                            in.ConsumeIntegralInRange<std::size_t>(0, caches.size() - 1)));
        break;
      case 2:
        if (lib.handle == nullptr) {
          lib.load();
        } else {
          lib.unload();
        }
        break;
      default: {
        std::vector<pick> picks;
        const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 4);
        for (std::size_t i = 0; i < n; ++i) picks.push_back(pick_frame(in, anon, lib));
        // Both threads at once.
        other.start(picks, in.ConsumeIntegralInRange(0, 3) == 0);
        const std::vector<std::string> texts = texts_of(picks);
        const std::vector<std::string> theirs = other.result();
        for (std::size_t i = 0; i < picks.size(); ++i) {
          FUZZ_CHECK(texts[i] == theirs[i])
              << "frame " << hex_of(picks[i].frame.address()) << ": " << quoted(texts[i])
              << " in one thread, " << quoted(theirs[i]) << " in the other";
          check_text(picks[i], texts[i]);
        }
        // The trace is its lines.
        std::vector<st::frame> frames;
        for (const pick& p : picks) frames.push_back(p.frame);
        const std::string trace = st::detail::to_string(frames.data(), frames.size());
        FUZZ_CHECK(trace == trace_of(texts))
            << "the trace " << quoted(trace) << " is not its lines " << quoted(trace_of(texts));
        // With the cache state turned over: the same texts.
        const std::size_t kept = caches.size();
        if (kept == 0) {
          caches.push_back(std::make_unique<st::symbol_cache>());
        } else {
          caches.clear();
        }
        const std::vector<std::string> again = texts_of(picks);
        for (std::size_t i = 0; i < picks.size(); ++i) {
          FUZZ_CHECK(texts[i] == again[i])
              << "frame " << hex_of(picks[i].frame.address()) << ": " << quoted(texts[i])
              << (kept == 0 ? " without a cache, " : " with a cache, ") << quoted(again[i])
              << (kept == 0 ? " with one" : " without");
        }
        caches.clear();
        for (std::size_t k = 0; k < kept; ++k) caches.push_back(std::make_unique<st::symbol_cache>());
        break;
      }
    }
  }
  // Nothing of this input stays: no cache, no loaded library.
  caches.clear();
  other.drop_cache();
  lib.unload();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  run(in);
  return 0;
}
