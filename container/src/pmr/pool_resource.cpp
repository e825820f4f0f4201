/*
 * Serves requests up to options_.largest_required_pool_block from pools of power-of-two blocks,
 * and sends larger ones to upstream singly, each behind a header linked into a circular list. The
 * pool table is upstream memory too, obtained on the first allocation. A pool threads its free
 * list through the blocks themselves and links the chunks they were cut from. Freed blocks return
 * to their pool, while chunks go back to upstream only in release(), which the destructor runs.
 * Nothing here locks, so threads sharing a resource must serialise their calls.
 */
#include "zorvic/container/pmr/detail/pool_resource.hpp"

#include "pmr/detail/asan.hpp"
#include "pmr/detail/bad_alloc.hpp"

#include "pmr/detail/sizes.hpp"

namespace zorvic {
namespace container {
namespace pmr {
namespace detail {

namespace {

// The header of a chunk: the link to the pool's older chunk and the chunk's total size.
struct chunk_header {
  void* previous;
  std::size_t total_size;
};
static_assert(sizeof(chunk_header) == block_header, "a chunk header is two words");

// The header in front of an oversized block; its last word is padding so that the memory handed
// out stays aligned.
struct oversized_block {
  // Must stay the first member: release() casts a link's address straight to its block.
  pool_resource::list_links links;
  std::size_t total_size;
  std::size_t unused;
};
static_assert(sizeof(oversized_block) == oversized_header, "an oversized header is four words");

// Zero or too large a value selects the default. Clamping precedes the rounding, so a largest
// block of 100 becomes 128, 5 becomes 8 and 5000 becomes 4096.
pool_options adjusted(pool_options o) noexcept {
  if (o.max_blocks_per_chunk == 0 || o.max_blocks_per_chunk > default_max_blocks_per_chunk)
    o.max_blocks_per_chunk = default_max_blocks_per_chunk;
  std::size_t largest = o.largest_required_pool_block;
  if (largest == 0 || largest > default_largest_pool_block) largest = default_largest_pool_block;
  if (largest < smallest_pool_block) largest = smallest_pool_block;
  o.largest_required_pool_block = round_up_to_power_of_two(largest);
  return o;
}

// ceil(log2(max(bytes, 8))) - 3, for bytes <= the largest pool block.
inline std::size_t index_of(std::size_t bytes) noexcept {
  if (bytes <= smallest_pool_block) return 0;
  // Subtracting 1 keeps an exact power in its own pool: with 64-bit words, 16 gives 64 - 60 - 3 =
  // 1, while 17 gives 64 - 59 - 3 = 2, the 32-byte pool.
  return word_bits - leading_zeros(bytes - 1) - smallest_pool_shift;
}

// pre: the list is not empty, since the link is read from the block's first word.
inline void* pop(void*& list) noexcept {
  void* block = list;
  list = *static_cast<void**>(block);
  return block;
}
inline void push(void*& list, void* block) noexcept {
  *static_cast<void**>(block) = list;
  list = block;
}

}  // namespace

pool_resource::pool_resource(const pool_options& options, memory_resource* upstream) noexcept
    : options_(adjusted(options)),
      upstream_(upstream),
      oversized_{&oversized_, &oversized_},
      pools_(nullptr),
      pool_count_(0) {}

pool_resource::~pool_resource() {
  // Must come before the table is given back, because release() finds the chunks through it.
  release();
  if (pools_ != nullptr) upstream_->deallocate(pools_, pool_count_ * pool_entry, max_alignment);
}

std::size_t pool_resource::pool_count() const noexcept {
  if (pools_ != nullptr) return pool_count_;
  // log2(L) - 2 pools of 8 .. L bytes.
  return index_of(options_.largest_required_pool_block) + 1;
}

// An oversized request yields pool_count(), one past the last valid index.
std::size_t pool_resource::pool_index(std::size_t bytes) const noexcept {
  return bytes > options_.largest_required_pool_block ? pool_count() : index_of(bytes);
}

std::size_t pool_resource::pool_next_blocks_per_chunk(std::size_t index) const noexcept {
  return pools_ != nullptr && index < pool_count_ ? pools_[index].next_blocks_per_chunk : 1;
}

std::size_t pool_resource::pool_cached_blocks(std::size_t index) const noexcept {
  if (pools_ == nullptr || index >= pool_count_) return 0;
  std::size_t n = 0;
  for (void* b = pools_[index].free_blocks; b != nullptr; b = *static_cast<void**>(b)) ++n;
  return n;
}

void pool_resource::create_pools() {
  const std::size_t n = pool_count();
  auto* pools = static_cast<pool*>(upstream_->allocate(n * pool_entry, max_alignment));
  for (std::size_t i = 0; i < n; ++i) pools[i] = pool{nullptr, nullptr, 1};
  // Set only after upstream has delivered, so a throwing allocate leaves pools_ null and the next
  // request tries again.
  pools_ = pools;
  pool_count_ = n;
}

void* pool_resource::allocate(std::size_t bytes, std::size_t alignment) {
  if (alignment > max_alignment) throw_bad_alloc();
  if (__builtin_expect(pools_ == nullptr, 0)) create_pools();
  // Served as max(bytes, alignment): the pool of that size hands out blocks aligned to it.
  if (bytes < alignment) bytes = alignment;
  if (__builtin_expect(bytes > options_.largest_required_pool_block, 0)) return allocate_oversized(bytes);
  const std::size_t i = index_of(bytes);
  pool& p = pools_[i];
  const std::size_t block_size = smallest_pool_block << i;
  // A refill either throws or adds at least one block, so the pop below never meets an empty list.
  if (__builtin_expect(p.free_blocks == nullptr, 0)) refill(p, block_size);
  void* block = pop(p.free_blocks);
  make_addressable(block, block_size);
  return block;
}

// bytes and alignment must match the allocation, as they alone select the pool or the oversized
// path; 24 bytes aligned to 16 go back to the 32-byte pool.
void pool_resource::deallocate(void* block, std::size_t bytes, std::size_t alignment) noexcept {
  if (bytes < alignment) bytes = alignment;
  if (__builtin_expect(bytes > options_.largest_required_pool_block, 0)) return deallocate_oversized(block);
  const std::size_t i = index_of(bytes);
  push(pools_[i].free_blocks, block);
  poison_free_block(block, smallest_pool_block << i);
}

// The chunk is linked only once upstream has delivered it: a failed refill changes nothing.
void pool_resource::refill(pool& p, std::size_t block_size) {
  const std::size_t m = options_.max_blocks_per_chunk;
  std::size_t k = p.next_blocks_per_chunk;
  if (k > m) k = m;
  if (k > saturated_size / block_size) k = saturated_size / block_size;
  // The cap above keeps this product from wrapping; this test leaves room for the header.
  if (k * block_size > largest_block) throw_bad_alloc();
  const std::size_t total = k * block_size + block_header;
  auto* chunk = static_cast<chunk_header*>(upstream_->allocate(total, max_alignment));
  chunk->previous = p.chunks;
  chunk->total_size = total;
  p.chunks = chunk;
  // Pushed in address order: the block at the highest address ends up first.
  char* first = reinterpret_cast<char*>(chunk) + block_header;
  for (std::size_t j = 0; j < k; ++j) {
    push(p.free_blocks, first + j * block_size);
    poison_free_block(first + j * block_size, block_size);
  }
  // Doubles up to m without computing a value above it: for m = 20 the chunks hold 1, 2, 4, 8, 16,
  // then 20 blocks.
  p.next_blocks_per_chunk = m / 2 < k ? m : 2 * k;
}

void* pool_resource::allocate_oversized(std::size_t bytes) {
  if (bytes > largest_oversized) throw_bad_alloc();
  const std::size_t total = bytes + oversized_header;
  auto* block = static_cast<oversized_block*>(upstream_->allocate(total, max_alignment));
  block->total_size = total;
  // Inserted at the front; the list's own head serves as a node, so an empty list needs no special
  // case.
  block->links.next = oversized_.next;
  block->links.prev = &oversized_;
  oversized_.next->prev = &block->links;
  oversized_.next = &block->links;
  return reinterpret_cast<char*>(block) + oversized_header;
}

void pool_resource::deallocate_oversized(void* p) noexcept {
  auto* block = reinterpret_cast<oversized_block*>(static_cast<char*>(p) - oversized_header);
  // Unlinked first, because the links lie in the memory about to be returned.
  block->links.prev->next = block->links.next;
  block->links.next->prev = block->links.prev;
  upstream_->deallocate(block, block->total_size, max_alignment);
}

void pool_resource::release() noexcept {
  for (list_links* l = oversized_.next; l != &oversized_;) {
    // Read before the block that holds it is given back.
    list_links* next = l->next;
    auto* block = reinterpret_cast<oversized_block*>(l);
    upstream_->deallocate(block, block->total_size, max_alignment);
    l = next;
  }
  oversized_.next = oversized_.prev = &oversized_;
  for (std::size_t i = 0; i < pool_count_; ++i) {
    pool& p = pools_[i];
    // The free blocks lie inside the chunks released below, so the whole list is dropped at once.
    p.free_blocks = nullptr;
    for (void* c = p.chunks; c != nullptr;) {
      auto* chunk = static_cast<chunk_header*>(c);
      void* previous = chunk->previous;
      make_addressable(chunk, chunk->total_size);
      upstream_->deallocate(chunk, chunk->total_size, max_alignment);
      c = previous;
    }
    p.chunks = nullptr;
    // Growth starts over, but the table itself is kept for later allocations.
    p.next_blocks_per_chunk = 1;
  }
}

}  // namespace detail
}  // namespace pmr
}  // namespace container
}  // namespace zorvic
