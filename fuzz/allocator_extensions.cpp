// Fuzz target: the allocator's exported interface on the global heap, against a shadow model.
//
// Steps: dlmalloc_malloc, dlmalloc_memalign (any alignment, also none of a power of two),
// dlmalloc_free, dlmalloc_grow, dlmalloc_shrink (committed and probed), the allocation command in
// every mode (a new block, forward and backward expansion by whole objects, with and without the
// new-block fallback, shrinking committed and probed, limit above preferred), batch allocation of
// nodes and arrays (into an empty chain or after blocks already chained) and batch release of
// runs of live blocks (neighbours in address order, or reversed), and trimming, under the default
// parameters or others set with dlmalloc_mallopt (refusals of invalid ones checked). The model keeps
// every live block's address, the bytes it owns and a fill pattern. Oracle:
// - every result the interface promises: usable sizes at least what was asked for, alignments,
//   received sizes equal to the usable size, a failed command's {null, 0} and received value, an
//   expansion in place keeping its start (forwards) or moving it down by whole objects
//   (backwards), a probe changing nothing, requests beyond every size refused;
// - contents survive: a resize keeps the bytes both sizes cover (moved by the caller after a
//   backward expansion or a new block); checked for the block a step touches and, in turn, one
//   more block per step, so that long sequences stay cheap;
// - no two live blocks overlap;
// - after every step the heap checker finds nothing and the in-use statistic is the sum of the
//   live blocks' chunk sizes; when an input ends, everything it allocated is given back.
//
// Seeded fault: growing in place into the next chunk without testing that it is free (the
// `if (inuse_bit_set(next)) return nullptr;` of resize_in_place in container/src/resize.cpp
// removed) was caught within a second: the in-use neighbour was unlinked as if free, its user
// bytes read as bin links (UndefinedBehaviorSanitizer: a misaligned chunk address in
// unlink_chunk); the change was reverted.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "check.hpp"
#include "detail/heap_state.hpp"
#include "detail/heap_walk.hpp"
#include "pattern.hpp"
#include "zorvic/container/allocator.hpp"

namespace {

namespace zc = zorvic::container;
namespace d = zorvic::container::detail;

using zorvic_fuzz::pattern;

struct block {
  std::size_t bytes;  // the bytes the model owns and fills, at most the usable size
  unsigned tag;
};

std::size_t pick_size(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 19)) {
    case 0:
      return in.ConsumeIntegralInRange<std::size_t>(520, 16384);
    case 1:
      return in.ConsumeIntegralInRange<std::size_t>(16384, 200000);
    case 2:  // above the direct threshold now and then
      return in.ConsumeIntegralInRange<std::size_t>(200000, 600000);
    default:
      return in.ConsumeIntegralInRange<std::size_t>(0, 520);
  }
}

std::size_t next_power_of_two(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

class harness {
 public:
  // The input may first change the parameters (more chunks of their own region, trims after
  // every release, more segments); they are put back when it ends.
  explicit harness(FuzzedDataProvider& in) : in_(in), baseline_(zc::dlmalloc_in_use_memory()) {
    if (in_.ConsumeBool()) return;
    const int direct = in_.PickValueInArray({4096, 16384, 65536, -1});
    FUZZ_CHECK(zc::dlmalloc_mallopt(-3, direct) == 1) << "direct threshold " << direct << " refused";
    const int trim = in_.PickValueInArray({0, 65536, -1});
    FUZZ_CHECK(zc::dlmalloc_mallopt(-1, trim) == 1) << "trim threshold " << trim << " refused";
    const int page = static_cast<int>(sysconf(_SC_PAGESIZE));
    const int granularity = in_.PickValueInArray({page, 1 << 20, 3, 1000, page / 2});
    const bool valid = granularity == page || granularity == 1 << 20;  // powers of two of a page or more
    FUZZ_CHECK(zc::dlmalloc_mallopt(-2, granularity) == (valid ? 1 : 0))
        << "granularity " << granularity << (valid ? " refused" : " accepted");
  }

  ~harness() {
    for (auto& l : live_) {
      check_contents(l.first, l.second);
      zc::dlmalloc_free(l.first);
    }
    zc::dlmalloc_mallopt(-3, static_cast<int>(d::default_direct_threshold));
    zc::dlmalloc_mallopt(-1, static_cast<int>(d::default_trim_threshold));
    zc::dlmalloc_mallopt(-2, static_cast<int>(d::default_granularity));
    live_.clear();
    check_heap("the end of the input");
    FUZZ_CHECK(zc::dlmalloc_in_use_memory() == baseline_)
        << "in use " << zc::dlmalloc_in_use_memory() << " after every block went back, " << baseline_
        << " before";
  }

  void step() {
    const int what = in_.ConsumeIntegralInRange(0, 15);
    const char* name = "";
    if (live_.empty() || (live_.size() < 512 && what < 4)) {
      name = allocate();
    } else {
      switch (what) {
        case 4:
          name = release();
          break;
        case 5:
          name = command_new_block();
          break;
        case 6:
          name = command_forward();
          break;
        case 7:
          name = command_backward();
          break;
        case 8:
          name = command_shrink();
          break;
        case 9:
          name = grow();
          break;
        case 10:
          name = shrink();
          break;
        case 11:
          name = batch();
          break;
        case 12:
          name = batch_release();
          break;
        case 13:
          name = trim();
          break;
        default:
          name = release();
          break;
      }
    }
    check_heap(name);
    check_in_use(name);
    check_next();
  }

 private:
  using live_map = std::map<char*, block>;

  // Any live block; its contents are checked first.
  live_map::iterator pick() {
    auto it =
        std::next(live_.begin(),
                  static_cast<std::ptrdiff_t>(in_.ConsumeIntegralInRange<std::size_t>(0, live_.size() - 1)));
    check_contents(it->first, it->second);
    return it;
  }

  // A block the model now owns: checked against its neighbours, its first `kept` bytes kept from
  // the old contents (already moved there), the rest written.
  void add(void* p, std::size_t bytes, const block* old = nullptr, std::size_t kept = 0) {
    char* c = static_cast<char*>(p);
    FUZZ_CHECK(zc::dlmalloc_size(p) >= bytes)
        << "block " << p << " has " << zc::dlmalloc_size(p) << " usable bytes, not " << bytes;
    FUZZ_CHECK(reinterpret_cast<std::uintptr_t>(p) % d::chunk_align == 0)
        << "block " << p << " is not aligned";
    auto after = live_.lower_bound(c);
    FUZZ_CHECK(after == live_.end() || after->first >= c + bytes)
        << "block " << p << " overlaps " << static_cast<void*>(after->first);
    if (after != live_.begin()) {
      auto before = std::prev(after);
      FUZZ_CHECK(before->first + before->second.bytes <= c)
          << "block " << p << " overlaps " << static_cast<void*>(before->first);
    }
    const block b{bytes, old != nullptr ? old->tag : next_tag_++};
    const std::size_t lost = pattern::first_difference(c, 0, kept, b.tag);
    FUZZ_CHECK(lost == kept) << "block " << p << ": byte " << lost << " of the " << kept << " kept is lost";
    pattern::fill(c, kept, bytes, b.tag);
    live_.emplace(c, b);
  }

  const char* allocate() {
    const std::size_t bytes = pick_size(in_);
    if (in_.ConsumeIntegralInRange(0, 63) == 0) {
      FUZZ_CHECK(zc::dlmalloc_malloc(~std::size_t(0) - in_.ConsumeIntegralInRange<std::size_t>(0, 4096)) ==
                 nullptr)
          << "a request beyond every size was served";
      return "malloc of too much";
    }
    if (in_.ConsumeBool()) {
      void* p = zc::dlmalloc_malloc(bytes);
      FUZZ_CHECK(p != nullptr) << "malloc(" << bytes << ") failed";
      add(p, bytes);
      return "malloc";
    }
    static const std::size_t alignments[] = {1, 8, 16, 24, 32, 64, 100, 256, 4096, 65536};
    const std::size_t alignment = in_.PickValueInArray(alignments);
    void* p = zc::dlmalloc_memalign(bytes, alignment);
    FUZZ_CHECK(p != nullptr) << "memalign(" << bytes << ", " << alignment << ") failed";
    FUZZ_CHECK(reinterpret_cast<std::uintptr_t>(p) % next_power_of_two(alignment) == 0)
        << "memalign(" << bytes << ", " << alignment << ") gave " << p;
    add(p, bytes);
    return "memalign";
  }

  const char* release() {
    auto it = pick();
    zc::dlmalloc_free(it->first);
    live_.erase(it);
    return "free";
  }

  const char* command_new_block() {
    std::size_t limit = pick_size(in_), preferred = pick_size(in_);
    if (limit > preferred && in_.ConsumeIntegralInRange(0, 7) != 0) std::swap(limit, preferred);
    std::size_t received = 12345;
    const zorvic_cont_command_ret_impl r =
        zc::dlmalloc_allocation_command(zc::new_block, 1, limit, preferred, &received, nullptr);
    if (limit > preferred) {
      FUZZ_CHECK(r.memory == nullptr && r.expanded == 0 && received == 0)
          << "limit " << limit << " above preferred " << preferred << " gave " << r.memory << ", received "
          << received;
      return "new block, limit above preferred";
    }
    FUZZ_CHECK(r.memory != nullptr && r.expanded == 0)
        << "new block of " << limit << ".." << preferred << " failed";
    FUZZ_CHECK(received == zc::dlmalloc_size(r.memory) && received >= limit)
        << "new block: received " << received << ", usable " << zc::dlmalloc_size(r.memory) << ", limit "
        << limit;
    add(r.memory, received);
    return "new block";
  }

  // After a command that expanded `old` (now at `start`) or made a new block: the model's block
  // moves there, its bytes copied by the caller when the start moved.
  void moved(live_map::iterator old, void* start, std::size_t received, bool copy) {
    const block b = old->second;
    char* from = old->first;
    live_.erase(old);
    if (copy) std::memmove(start, from, b.bytes);
    add(start, std::max(b.bytes, received), &b, b.bytes);
  }

  // A command answered with a new block: the caller's business is to copy the old block's
  // contents over and to release it.
  void replaced(live_map::iterator old, void* fresh, std::size_t received) {
    const block b = old->second;
    std::memcpy(fresh, old->first, b.bytes);
    zc::dlmalloc_free(old->first);
    live_.erase(old);
    add(fresh, received, &b, b.bytes);
  }

  const char* command_forward() {
    auto it = pick();
    const std::size_t usable = zc::dlmalloc_size(it->first);
    const std::size_t limit = usable + in_.ConsumeIntegralInRange<std::size_t>(0, 2048);
    const std::size_t preferred = limit + in_.ConsumeIntegralInRange<std::size_t>(0, 65536);
    const bool fallback = in_.ConsumeBool();
    std::size_t received = 0;
    const zorvic_cont_command_ret_impl r = zc::dlmalloc_allocation_command(
        zc::grow_forward | (fallback ? zc::new_block : 0u), 1, limit, preferred, &received, it->first);
    if (r.memory == nullptr) {
      FUZZ_CHECK(!fallback) << "forward expansion with a new-block fallback failed for " << limit;
      FUZZ_CHECK(r.expanded == 0 && received == usable)
          << "failed forward expansion: received " << received << ", usable " << usable;
      return "forward expansion refused";
    }
    FUZZ_CHECK(received >= limit && received == zc::dlmalloc_size(r.memory))
        << "forward expansion to " << limit << ": received " << received << ", usable "
        << zc::dlmalloc_size(r.memory);
    if (r.expanded != 0) {
      FUZZ_CHECK(r.memory == it->first) << "a forward expansion moved the block";
      moved(it, r.memory, received, false);
      return "forward expansion";
    }
    FUZZ_CHECK(fallback && r.memory != it->first)
        << "a new block without the new-block bit, or the old one again";
    replaced(it, r.memory, received);
    return "forward expansion, new block";
  }

  const char* command_backward() {
    auto it = pick();
    static const std::size_t object_sizes[] = {1, 2, 8, 16, 64, 3, 6, 10, 12, 24, 100};
    const std::size_t m = in_.PickValueInArray(object_sizes);
    const std::size_t usable = zc::dlmalloc_size(it->first);
    const std::size_t limit = (usable / m + in_.ConsumeIntegralInRange<std::size_t>(0, 64)) * m;
    const std::size_t preferred = limit + m * in_.ConsumeIntegralInRange<std::size_t>(0, 512);
    unsigned what = zc::grow_backward;
    if (in_.ConsumeBool()) what |= zc::grow_forward;
    if (in_.ConsumeBool()) what |= zc::new_block;
    std::size_t received = 0;
    const zorvic_cont_command_ret_impl r =
        zc::dlmalloc_allocation_command(what, m, limit, preferred, &received, it->first);
    if (r.memory == nullptr) {
      FUZZ_CHECK((what & zc::new_block) == 0) << "backward expansion with a new-block fallback failed";
      FUZZ_CHECK(r.expanded == 0 && received == usable) << "failed backward expansion: received " << received;
      return "backward expansion refused";
    }
    FUZZ_CHECK(received >= limit && received == zc::dlmalloc_size(r.memory))
        << "backward expansion to " << limit << ": received " << received;
    if (r.expanded == 0) {
      FUZZ_CHECK((what & zc::new_block) != 0 && r.memory != it->first)
          << "a new block without the new-block bit";
      replaced(it, r.memory, received);
      return "backward expansion, new block";
    }
    char* start = static_cast<char*>(r.memory);
    FUZZ_CHECK(start <= it->first && (it->first - start) % m == 0 &&
               (it->first - start) % d::chunk_align == 0)
        << "backward expansion by objects of " << m << " moved the start by " << (it->first - start);
    moved(it, start, received, start != it->first);
    return "backward expansion";
  }

  const char* command_shrink() {
    auto it = pick();
    const std::size_t usable = zc::dlmalloc_size(it->first);
    const std::size_t preferred = in_.ConsumeIntegralInRange<std::size_t>(0, usable);
    const std::size_t limit =
        in_.ConsumeBool() ? usable : preferred + in_.ConsumeIntegralInRange<std::size_t>(0, 64);
    const bool commit = in_.ConsumeBool();
    std::size_t received = 0;
    const zorvic_cont_command_ret_impl r = zc::dlmalloc_allocation_command(
        commit ? zc::shrink_commit : zc::shrink_probe, 1, limit, preferred, &received, it->first);
    return shrunk(it, r.memory != nullptr, commit, usable, preferred, received, "shrink command");
  }

  const char* shrink() {
    auto it = pick();
    const std::size_t usable = zc::dlmalloc_size(it->first);
    const std::size_t min = in_.ConsumeIntegralInRange<std::size_t>(0, usable);
    const std::size_t max = in_.ConsumeBool() ? usable : min + in_.ConsumeIntegralInRange<std::size_t>(0, 64);
    const bool commit = in_.ConsumeBool();
    std::size_t received = 0;
    const bool ok = zc::dlmalloc_shrink(it->first, min, max, &received, commit ? 1 : 0) != 0;
    return shrunk(it, ok, commit, usable, min, received, "shrink");
  }

  const char* shrunk(live_map::iterator it, bool ok, bool commit, std::size_t usable, std::size_t min,
                     std::size_t received, const char* what) {
    if (!ok) {
      // The current usable size (a chunk of its own region reports its chunk size).
      FUZZ_CHECK(received == usable || received == zc::dlmalloc_chunksize(it->first))
          << what << " refused: received " << received << ", usable " << usable;
      FUZZ_CHECK(zc::dlmalloc_size(it->first) == usable) << what << " refused but changed the block";
      return what;
    }
    FUZZ_CHECK(received >= min && received < usable)
        << what << " to " << min << " of " << usable << " bytes received " << received;
    if (!commit) {
      FUZZ_CHECK(zc::dlmalloc_size(it->first) == usable) << "a probe changed the block";
      return what;
    }
    FUZZ_CHECK(zc::dlmalloc_size(it->first) == received)
        << what << ": usable " << zc::dlmalloc_size(it->first) << ", received " << received;
    const block b = it->second;
    char* p = it->first;
    live_.erase(it);
    const std::size_t kept = std::min(b.bytes, received);
    add(p, kept, &b, kept);
    return what;
  }

  const char* grow() {
    auto it = pick();
    const std::size_t usable = zc::dlmalloc_size(it->first);
    const std::size_t max = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<std::size_t>(0, usable)
                                              : usable + in_.ConsumeIntegralInRange<std::size_t>(0, 65536);
    const std::size_t min = in_.ConsumeIntegralInRange<std::size_t>(0, max);
    std::size_t received = 0;
    if (zc::dlmalloc_grow(it->first, min, max, &received) == 0) {
      FUZZ_CHECK(zc::dlmalloc_size(it->first) == usable) << "a refused grow changed the block";
      return "grow refused";
    }
    FUZZ_CHECK(received >= min && received == zc::dlmalloc_size(it->first))
        << "grow to " << min << ".." << max << ": received " << received << ", usable "
        << zc::dlmalloc_size(it->first);
    const block b = it->second;
    char* p = it->first;
    live_.erase(it);
    add(p, received, &b, std::min(b.bytes, received));
    return "grow";
  }

  const char* batch() {
    if (live_.size() >= 512) return release();
    zorvic_cont_memchain_impl chain = {0, nullptr, &chain.root};
    // Blocks already in the chain: the batch goes after them.
    std::vector<char*> before;
    const std::size_t chained =
        in_.ConsumeIntegralInRange<std::size_t>(0, std::min<std::size_t>(3, live_.size()));
    for (std::size_t k = 0; k < chained; ++k) {
      auto it = pick();
      if (std::find(before.begin(), before.end(), it->first) == before.end()) before.push_back(it->first);
    }
    for (char* p : before) {
      *chain.last = p;
      chain.last = reinterpret_cast<void**>(p);
      ++chain.count;
    }
    *chain.last = nullptr;
    const std::size_t n = in_.ConsumeIntegralInRange<std::size_t>(0, 48);
    const std::size_t contiguous_choice[] = {0, zc::all_contiguous,
                                             in_.ConsumeIntegralInRange<std::size_t>(1, n + 1)};
    const std::size_t contiguous = in_.PickValueInArray(contiguous_choice);
    const bool nodes = in_.ConsumeBool();
    const std::size_t element = nodes ? in_.ConsumeIntegralInRange<std::size_t>(0, 300)
                                      : in_.ConsumeIntegralInRange<std::size_t>(0, 16);
    std::vector<std::size_t> sizes(n);
    for (std::size_t& s : sizes) s = in_.ConsumeIntegralInRange<std::size_t>(0, 64);
    const bool ok = nodes ? zc::dlmalloc_multialloc_nodes(n, element, contiguous, &chain) != 0
                          : zc::dlmalloc_multialloc_arrays(n, sizes.data(), element, contiguous, &chain) != 0;
    // Whatever happened, the blocks chained before come first, in order.
    std::vector<char*> blocks;
    for (void* p = chain.root; p != nullptr; p = *static_cast<void**>(p)) {
      blocks.push_back(static_cast<char*>(p));
      FUZZ_CHECK(blocks.size() <= before.size() + n) << "the chain runs on beyond its blocks";
    }
    FUZZ_CHECK(chain.count == blocks.size())
        << "chain count " << chain.count << ", " << blocks.size() << " blocks";
    FUZZ_CHECK(std::equal(before.begin(), before.end(), blocks.begin())) << "the blocks chained before moved";
    // Their link words were the model's first bytes: written again.
    for (char* p : before) {
      const block& b = live_.at(p);
      pattern::fill(p, 0, std::min(b.bytes, sizeof(void*)), b.tag);
    }
    // Refused: no element size, or nodes in runs of more than there are.
    const bool refusable =
        element == 0 || (nodes && contiguous != 0 && contiguous != zc::all_contiguous && n < contiguous);
    if (!ok) {
      FUZZ_CHECK(refusable) << (nodes ? "nodes" : "arrays") << " of " << n << " x " << element << " refused";
      FUZZ_CHECK(blocks.size() == before.size()) << "a refused batch left blocks in the chain";
      return "batch refused";
    }
    FUZZ_CHECK(!refusable || n == 0) << "a batch that must be refused was made";
    FUZZ_CHECK(blocks.size() == before.size() + n)
        << n << " blocks asked for, " << blocks.size() - before.size() << " made";
    for (std::size_t k = 0; k < n; ++k) {
      char* p = blocks[before.size() + k];
      add(p, nodes ? element : sizes[k] * element);
    }
    return nodes ? "batch of nodes" : "batch of arrays";
  }

  const char* batch_release() {
    // A run of blocks in address order (neighbours of one batch are adjacent), or reversed.
    auto first = pick();
    const std::size_t n = in_.ConsumeIntegralInRange<std::size_t>(1, 40);
    std::vector<live_map::iterator> going;
    for (auto it = first; it != live_.end() && going.size() < n; ++it) going.push_back(it);
    if (in_.ConsumeBool()) std::reverse(going.begin(), going.end());
    zorvic_cont_memchain_impl chain = {0, nullptr, &chain.root};
    for (auto it : going) {
      check_contents(it->first, it->second);
      *chain.last = it->first;
      chain.last = reinterpret_cast<void**>(it->first);
      ++chain.count;
    }
    *chain.last = nullptr;
    for (auto it : going) live_.erase(it);
    zc::dlmalloc_multidealloc(&chain);
    return "batch release";
  }

  const char* trim() {
    (void)zc::dlmalloc_trim(in_.ConsumeIntegralInRange<std::size_t>(0, 1 << 20));
    const zorvic_cont_malloc_stats_impl s = zc::dlmalloc_malloc_stats();
    FUZZ_CHECK(s.footprint == zc::dlmalloc_footprint() && s.peak_footprint >= s.footprint)
        << "stats: footprint " << s.footprint << " (" << zc::dlmalloc_footprint() << "), peak "
        << s.peak_footprint;
    return "trim";
  }

  void check_contents(const char* p, const block& b) const {
    const std::size_t i = pattern::first_difference(p, 0, b.bytes, b.tag);
    FUZZ_CHECK(i == b.bytes) << "block " << static_cast<const void*>(p) << " of " << b.bytes
                             << " bytes overwritten at byte " << i;
  }
  // Contents are checked incrementally: besides the block a step touches, one block per step.
  void check_next() {
    zorvic_fuzz::check_in_turn(live_, cursor_,
                               [this](const char* p, const block& b) { check_contents(p, b); });
  }
  static void check_heap(const char* after) {
    const std::string report = d::check_heap(d::global_heap);
    FUZZ_CHECK(report.empty()) << "heap checker after " << after << ": " << report;
  }
  void check_in_use(const char* after) const {
    std::size_t sum = 0;
    for (const auto& l : live_) sum += zc::dlmalloc_chunksize(l.first);
    FUZZ_CHECK(zc::dlmalloc_in_use_memory() == baseline_ + sum)
        << "after " << after << ": in use " << zc::dlmalloc_in_use_memory() << ", live chunks " << sum
        << " + " << baseline_;
  }

  FuzzedDataProvider& in_;
  const std::size_t baseline_;
  live_map live_;
  unsigned next_tag_ = 1;
  char* cursor_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  harness h(in);
  while (in.remaining_bytes() > 0) h.step();
  return 0;
}
