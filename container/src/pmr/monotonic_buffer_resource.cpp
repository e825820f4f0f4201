/*
 * Serves memory by moving through a current buffer and obtains a larger one from upstream when a
 * new buffer is asked for. Each upstream block carries a header that links it to the one before,
 * and release() follows these links to give everything back. Single deallocations do nothing, so
 * memory use grows until release() or destruction. A buffer supplied by the caller is used first
 * but never enters the chain, so it is not passed to upstream.
 */
#include "zorvic/container/pmr/monotonic_buffer_resource.hpp"

#include "pmr/detail/bad_alloc.hpp"

#include "pmr/detail/sizes.hpp"
#include "zorvic/container/pmr/global_resource.hpp"

namespace zorvic {
namespace container {
namespace pmr {

using namespace detail;

// Before C++17 a static constant needs this definition outside the class if its address is taken
// or a reference is bound to it.
const std::size_t monotonic_buffer_resource::initial_next_buffer_size;
static_assert(monotonic_buffer_resource::initial_next_buffer_size == initial_buffer, "one initial size");

namespace {

// The header at the start of every block obtained from upstream.
struct buffer_block {
  buffer_block* previous;
  // Kept because upstream must be given back the same size that was requested.
  std::size_t total_size;  // header included
};
static_assert(sizeof(buffer_block) == block_header, "a block header is two words");

// The default is looked up once, at construction; a later set_default_resource() does not affect
// an existing resource.
memory_resource* or_default(memory_resource* upstream) noexcept {
  return upstream != nullptr ? upstream : get_default_resource();
}

// A size as a buffer size: a power of two, sizes above the limit kept as they are.
std::size_t buffer_size_for(std::size_t n) noexcept {
  return n > size_limit ? n : round_up_to_power_of_two(n);
}

}  // namespace

monotonic_buffer_resource::monotonic_buffer_resource() : monotonic_buffer_resource(nullptr) {}

monotonic_buffer_resource::monotonic_buffer_resource(memory_resource* upstream)
    : blocks_(nullptr),
      upstream_(or_default(upstream)),
      current_(nullptr),
      remaining_(0),
      next_size_(initial_buffer) {}

monotonic_buffer_resource::monotonic_buffer_resource(std::size_t initial_size, memory_resource* upstream)
    : monotonic_buffer_resource(upstream) {
  // On x86_64 a request for 10 gives 16 and one for 100 gives 128.
  next_size_ = initial_size <= smallest_buffer ? smallest_buffer : buffer_size_for(initial_size);
}

monotonic_buffer_resource::monotonic_buffer_resource(void* buffer, std::size_t buffer_size,
                                                     memory_resource* upstream)
    : monotonic_buffer_resource(upstream) {
  current_ = static_cast<char*>(buffer);
  remaining_ = buffer_size;
  // The next buffer is the power of two above the caller's size, and at least 256: 1000 rounds
  // down to 512 and gives 1024, 50 counts as 128 and gives 256.
  const std::size_t power =
      round_down_to_power_of_two(buffer_size > initial_buffer ? buffer_size : initial_buffer);
  next_size_ = power > size_limit ? saturated_size : 2 * power;
}

monotonic_buffer_resource::~monotonic_buffer_resource() { release(); }

void monotonic_buffer_resource::release() noexcept {
  for (auto* block = static_cast<buffer_block*>(blocks_); block != nullptr;) {
    // The link lies inside the block, so it is read before the block goes back.
    buffer_block* previous = block->previous;
    upstream_->deallocate(block, block->total_size, max_alignment);
    block = previous;
  }
  blocks_ = nullptr;
  current_ = nullptr;
  remaining_ = 0;
  next_size_ = initial_buffer;
}

std::size_t monotonic_buffer_resource::remaining_storage(std::size_t alignment,
                                                         std::size_t& padding) const noexcept {
  // The padding is reported even if nothing fits behind it. With 10 bytes left at an address
  // ending in 4, alignment 8 needs 4 and leaves 6.
  padding = padding_for(current_, alignment);
  return remaining_ > padding ? remaining_ - padding : 0;
}

std::size_t monotonic_buffer_resource::remaining_storage(std::size_t alignment) const noexcept {
  std::size_t padding;
  return remaining_storage(alignment, padding);
}

void monotonic_buffer_resource::increase_next_buffer() noexcept {
  // A saturated size exceeds largest_block, so the next call for a new buffer throws instead of
  // wrapping.
  next_size_ = next_size_ > size_limit ? saturated_size : 2 * next_size_;
}

void monotonic_buffer_resource::increase_next_buffer_at_least_to(std::size_t minimum) noexcept {
  if (next_size_ < minimum) next_size_ = buffer_size_for(minimum);
}

// The rest of the old buffer is abandoned. On x86_64, with a next size of 128, a request for 300
// raises it to 512, takes 528 bytes from upstream and leaves 1024 as the next size. If upstream
// throws, the chain and the current buffer are unchanged.
void* monotonic_buffer_resource::allocate_from_new_buffer(std::size_t bytes, std::size_t alignment) {
  if (alignment > max_alignment) throw_bad_alloc();
  increase_next_buffer_at_least_to(bytes);
  if (next_size_ > largest_block) throw_bad_alloc();
  const std::size_t total = next_size_ + block_header;
  auto* block = static_cast<buffer_block*>(upstream_->allocate(total, max_alignment));
  block->previous = static_cast<buffer_block*>(blocks_);
  block->total_size = total;
  blocks_ = block;
  current_ = reinterpret_cast<char*>(block) + block_header;
  remaining_ = next_size_;
  increase_next_buffer();
  // A fresh buffer is max_alignment-aligned: no padding for any supported alignment.
  return allocate_from_current(0, bytes);
}

void monotonic_buffer_resource::do_deallocate(void*, std::size_t, std::size_t) {}

bool monotonic_buffer_resource::do_is_equal(const memory_resource& other) const noexcept {
  return &other == this;
}

}  // namespace pmr
}  // namespace container
}  // namespace zorvic
