// Fuzz target: the memory resources over an upstream that fails when the input says so.
//
// One resource per input: monotonic (plain, with an initial size, or on a caller's buffer at any
// offset) or either pool resource with any pool_options; then allocations of 0 bytes to 1 MiB at
// alignments 1 to 4096, deallocations and releases in any order. Oracle:
// - live blocks never overlap, keep their contents (checked at deallocation, at release and one
//   block per step) and are aligned; each lies in a block upstream handed out and still holds,
//   or in the caller's buffer;
// - an alignment above max_alignment throws std::bad_alloc and changes nothing (no upstream
//   call, the same buffer and storage, the same cached blocks);
// - a request upstream refuses leaves the resource as it was (the same buffer and storage, the
//   same cached blocks and upstream blocks, but for a pool array made by the first request); the upstream's
//   own checks: it is asked at max_alignment only and given back exactly what it gave;
// - monotonic: remaining_storage(alignment) predicts which requests need an upstream call (a
//   request of n > 0 bytes needs one exactly when n exceeds it; 0 bytes need none while some
//   storage is left), and its padding is the distance of current_buffer() to the alignment;
// - pools: options() are the given ones adjusted as documented; release() leaves only the pool
//   array with upstream and every pool at one block per chunk with nothing cached;
// - every upstream byte is back at release() (monotonic) and at destruction (all).
//
// Seeded fault: the monotonic fast path's fit test taken one byte too generously
// (`bytes <= remaining_ - pad + 1` in monotonic_buffer_resource.hpp's do_allocate) was caught
// within a second (allocate(1, 1) with a remaining_storage of 0 was served from the exhausted
// buffer, one byte past its end, without asking upstream); the change was reverted.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "check.hpp"
#include "pattern.hpp"
#include "upstream.hpp"
#include "zorvic/container/pmr/monotonic_buffer_resource.hpp"
#include "zorvic/container/pmr/synchronized_pool_resource.hpp"
#include "zorvic/container/pmr/unsynchronized_pool_resource.hpp"

namespace {

namespace pmr = zorvic::container::pmr;
using zorvic_fuzz::counting_upstream;
using zorvic_fuzz::pattern;

constexpr std::size_t caller_buffer_size = 64 * 1024;
alignas(64) char caller_buffer[caller_buffer_size + 64];

struct block {
  std::size_t bytes;
  std::size_t alignment;
  unsigned tag;
};

std::size_t padding_of(const void* p, std::size_t alignment) {
  return (alignment - reinterpret_cast<std::uintptr_t>(p) % alignment) % alignment;
}

std::size_t pick_size(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return 0;
    case 6:
    case 7:
      return in.ConsumeIntegralInRange<std::size_t>(65, 4097);
    case 8:
      return in.ConsumeIntegralInRange<std::size_t>(4097, 65536);
    case 9:
      return in.ConsumeIntegralInRange<std::size_t>(65537, 1 << 20);
    default:
      return in.ConsumeIntegralInRange<std::size_t>(1, 64);
  }
}

// Mostly supported alignments (up to max_alignment), now and then a larger one up to 4096.
std::size_t pick_alignment(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange(0, 15) < 13) return std::size_t(1) << in.ConsumeIntegralInRange(0, 4);
  return std::size_t(1) << in.ConsumeIntegralInRange(5, 12);
}

pmr::pool_options pick_options(FuzzedDataProvider& in) {
  auto pick = [&in](std::size_t typical_max) -> std::size_t {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
        return 0;
      case 1:
        return in.ConsumeIntegral<std::size_t>();
      default:
        return in.ConsumeIntegralInRange<std::size_t>(1, typical_max);
    }
  };
  pmr::pool_options o;
  o.max_blocks_per_chunk = pick(40);
  o.largest_required_pool_block = pick(5000);
  return o;
}

// The documented adjustment of pool_options.
pmr::pool_options adjusted(pmr::pool_options o) {
  if (o.max_blocks_per_chunk == 0 || o.max_blocks_per_chunk > 32) o.max_blocks_per_chunk = 32;
  std::size_t l = o.largest_required_pool_block;
  if (l == 0 || l > 4096) l = 4096;
  if (l < 8) l = 8;
  std::size_t p = 8;
  while (p < l) p *= 2;
  o.largest_required_pool_block = p;
  return o;
}

class harness {
 public:
  explicit harness(FuzzedDataProvider& in) : in_(in) {
    const int fail_per_256 =
        in.ConsumeIntegralInRange(0, 3) == 0 ? 0 : in.ConsumeIntegral<std::uint8_t>() / 4;
    upstream_.fail = [this, fail_per_256] { return in_.ConsumeIntegral<std::uint8_t>() < fail_per_256; };
    kind_ = in.ConsumeIntegralInRange(0, 4);
    switch (kind_) {
      case 0:
        resource_ = std::make_unique<pmr::monotonic_buffer_resource>(&upstream_);
        break;
      case 1:
        resource_ = std::make_unique<pmr::monotonic_buffer_resource>(
            in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(0, 1 << 21)
                             : in.ConsumeIntegral<std::size_t>() >> in.ConsumeIntegralInRange(1, 63),
            &upstream_);
        break;
      case 2: {
        buffer_ = caller_buffer + in.ConsumeIntegralInRange(0, 63);
        buffer_size_ = in.ConsumeIntegralInRange<std::size_t>(0, caller_buffer_size);
        resource_ = std::make_unique<pmr::monotonic_buffer_resource>(buffer_, buffer_size_, &upstream_);
        break;
      }
      default: {
        const pmr::pool_options o = pick_options(in);
        if (kind_ == 3) {
          resource_ = std::make_unique<pmr::unsynchronized_pool_resource>(o, &upstream_);
        } else {
          resource_ = std::make_unique<pmr::synchronized_pool_resource>(o, &upstream_);
        }
        const pmr::pool_options a = pools()->options(), want = adjusted(o);
        FUZZ_CHECK(a.max_blocks_per_chunk == want.max_blocks_per_chunk &&
                   a.largest_required_pool_block == want.largest_required_pool_block)
            << "options {" << o.max_blocks_per_chunk << ", " << o.largest_required_pool_block << "} became {"
            << a.max_blocks_per_chunk << ", " << a.largest_required_pool_block << "}";
        break;
      }
    }
  }

  ~harness() {
    check_all_contents();
    resource_.reset();
    FUZZ_CHECK(upstream_.live_blocks() == 0) << upstream_.live_blocks() << " upstream blocks ("
                                             << upstream_.live_bytes() << " bytes) kept after destruction";
  }

  void step() {
    switch (in_.ConsumeIntegralInRange(0, 15)) {
      case 0:
        return release();
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        return deallocate();
      default:
        return allocate();
    }
  }

 private:
  pmr::monotonic_buffer_resource* monotonic() const {
    return kind_ <= 2 ? static_cast<pmr::monotonic_buffer_resource*>(resource_.get()) : nullptr;
  }
  pmr::detail::pool_resource_base* pools() const {
    return kind_ >= 3 ? static_cast<pmr::detail::pool_resource_base*>(resource_.get()) : nullptr;
  }

  // What must not change when a request fails.
  struct snapshot {
    const void* current = nullptr;
    std::size_t storage = 0;
    std::vector<std::size_t> cached;
    std::size_t upstream_blocks = 0;
    bool operator==(const snapshot& o) const {
      return current == o.current && storage == o.storage && cached == o.cached &&
             upstream_blocks == o.upstream_blocks;
    }
  };
  snapshot take(std::size_t alignment) const {
    snapshot s;
    s.upstream_blocks = upstream_.live_blocks();
    if (auto* m = monotonic()) {
      s.current = m->current_buffer();
      s.storage = m->remaining_storage(alignment);
    } else {
      for (std::size_t i = 0; i < pools()->pool_count(); ++i)
        s.cached.push_back(pools()->pool_cached_blocks(i));
      // The pool array comes with the first allocation and stays, also when that one fails.
      if (upstream_.holds_first_block()) --s.upstream_blocks;
    }
    return s;
  }

  void allocate() {
    const std::size_t bytes = pick_size(in_);
    const std::size_t alignment = pick_alignment(in_);
    if (upstream_.live_bytes() > (256u << 20) || live_bytes_ > (64u << 20)) return release();
    const snapshot before = take(alignment);
    const std::size_t calls = upstream_.calls();
    std::size_t padding = 0;
    if (auto* m = monotonic()) {
      FUZZ_CHECK(m->remaining_storage(alignment, padding) == before.storage);
      FUZZ_CHECK(padding == (m->current_buffer() ? padding_of(m->current_buffer(), alignment) : 0))
          << "padding " << padding << " of " << m->current_buffer() << " at alignment " << alignment;
    }
    const std::size_t refusals = upstream_.refusals();
    void* p = nullptr;
    try {
      p = resource_->allocate(bytes, alignment);
    } catch (const std::bad_alloc&) {
      const bool supported = alignment <= pmr::max_alignment;
      FUZZ_CHECK(!supported || upstream_.refusals() != refusals)
          << "allocate(" << bytes << ", " << alignment << ") threw although upstream refused nothing";
      FUZZ_CHECK(supported || upstream_.calls() == calls)
          << "allocate(" << bytes << ", " << alignment << ") asked upstream before refusing the alignment";
      FUZZ_CHECK(take(alignment) == before)
          << "a failed allocate(" << bytes << ", " << alignment << ") changed the resource";
      return;
    }
    FUZZ_CHECK(alignment <= pmr::max_alignment)
        << "allocate(" << bytes << ", " << alignment << ") served an unsupported alignment";
    FUZZ_CHECK(p != nullptr && reinterpret_cast<std::uintptr_t>(p) % alignment == 0)
        << "allocate(" << bytes << ", " << alignment << ") gave " << p;
    if (monotonic()) {
      const bool asked = upstream_.calls() != calls;
      if (bytes > 0) {
        FUZZ_CHECK(asked == (bytes > before.storage))
            << "allocate(" << bytes << ", " << alignment << ") with remaining_storage " << before.storage
            << (asked ? " asked upstream" : " did not ask upstream");
      } else if (before.storage > 0) {
        FUZZ_CHECK(!asked) << "allocate(0, " << alignment << ") asked upstream with storage "
                           << before.storage;
      }
    }
    char* c = static_cast<char*>(p);
    FUZZ_CHECK(upstream_.holds(c, bytes) || in_caller_buffer(c, bytes))
        << "block " << p << " of " << bytes
        << " bytes lies outside every upstream block and the caller's buffer";
    const block b{bytes, alignment, next_tag_++};
    if (bytes > 0) {
      auto after = live_.lower_bound(c);
      FUZZ_CHECK(after == live_.end() || after->first >= c + bytes)
          << "block " << p << " of " << bytes << " bytes overlaps block " << static_cast<void*>(after->first);
      if (after != live_.begin()) {
        auto before_it = std::prev(after);
        FUZZ_CHECK(before_it->first + before_it->second.bytes <= c)
            << "block " << p << " overlaps block " << static_cast<void*>(before_it->first) << " of "
            << before_it->second.bytes << " bytes";
      }
      pattern::fill(c, 0, bytes, b.tag);
      live_.emplace(c, b);
      live_bytes_ += bytes;
    } else {
      empty_.push_back({c, b});
    }
    check_one();
  }

  void deallocate() {
    if (live_.empty() && empty_.empty()) return allocate();
    const std::size_t k = in_.ConsumeIntegralInRange<std::size_t>(0, live_.size() + empty_.size() - 1);
    if (k >= live_.size()) {
      auto e = empty_.begin() + static_cast<std::ptrdiff_t>(k - live_.size());
      resource_->deallocate(e->first, 0, e->second.alignment);
      empty_.erase(e);
    } else {
      auto it = std::next(live_.begin(), static_cast<std::ptrdiff_t>(k));
      check_contents(it->first, it->second);
      resource_->deallocate(it->first, it->second.bytes, it->second.alignment);
      live_bytes_ -= it->second.bytes;
      live_.erase(it);
    }
    check_all_held();
    check_one();
  }

  void release() {
    check_all_contents();
    live_.clear();
    empty_.clear();
    live_bytes_ = 0;
    if (auto* m = monotonic()) {
      m->release();
      buffer_ = nullptr;  // forgotten, not reused
      FUZZ_CHECK(upstream_.live_blocks() == 0)
          << upstream_.live_blocks() << " upstream blocks kept by release()";
      FUZZ_CHECK(m->current_buffer() == nullptr && m->remaining_storage(1) == 0 &&
                 m->next_buffer_size() == pmr::monotonic_buffer_resource::initial_next_buffer_size)
          << "release() left buffer " << m->current_buffer() << ", next size " << m->next_buffer_size();
      return;
    }
    auto* pool = pools();
    if (kind_ == 3) {
      static_cast<pmr::unsynchronized_pool_resource*>(pool)->release();
    } else {
      static_cast<pmr::synchronized_pool_resource*>(pool)->release();
    }
    FUZZ_CHECK(upstream_.live_blocks() <= 1)
        << upstream_.live_blocks() << " upstream blocks kept by release()";
    for (std::size_t i = 0; i < pool->pool_count(); ++i) {
      FUZZ_CHECK(pool->pool_cached_blocks(i) == 0 && pool->pool_next_blocks_per_chunk(i) == 1)
          << "pool " << i << " after release(): " << pool->pool_cached_blocks(i) << " cached, next chunk of "
          << pool->pool_next_blocks_per_chunk(i);
    }
  }

  bool in_caller_buffer(const char* c, std::size_t n) const {
    return buffer_ != nullptr && c >= buffer_ && n <= buffer_size_ &&
           c - buffer_ <= static_cast<std::ptrdiff_t>(buffer_size_ - n);
  }

  void check_contents(const char* c, const block& b) const {
    const std::size_t i = pattern::first_difference(c, 0, b.bytes, b.tag);
    FUZZ_CHECK(i == b.bytes) << "block " << static_cast<const void*>(c) << " of " << b.bytes
                             << " bytes changed at byte " << i;
  }
  void check_all_contents() const {
    for (const auto& l : live_) check_contents(l.first, l.second);
  }
  void check_one() {
    zorvic_fuzz::check_in_turn(live_, cursor_,
                               [this](const char* p, const block& b) { check_contents(p, b); });
  }
  void check_all_held() const {
    for (const auto& l : live_) {
      FUZZ_CHECK(upstream_.holds(l.first, l.second.bytes) || in_caller_buffer(l.first, l.second.bytes))
          << "live block " << static_cast<const void*>(l.first) << " of " << l.second.bytes
          << " bytes went back to upstream";
    }
  }

  FuzzedDataProvider& in_;
  counting_upstream upstream_;
  int kind_ = 0;
  char* buffer_ = nullptr;
  std::size_t buffer_size_ = 0;
  std::unique_ptr<pmr::memory_resource> resource_;
  std::map<char*, block> live_;                 // blocks of at least one byte, by address
  std::vector<std::pair<char*, block>> empty_;  // blocks of 0 bytes: aligned, nothing to keep
  std::size_t live_bytes_ = 0;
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
