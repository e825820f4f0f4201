// A chain of the allocator's blocks that owns them: filled by batch allocation, walked as a range
// of block pointers, released at once (neighbours merged) by release() or the destructor.
#ifndef ZORVIC_CONTAINER_MEMCHAIN_HPP
#define ZORVIC_CONTAINER_MEMCHAIN_HPP

#include <cstddef>
#include <iterator>

#include "zorvic/container/allocator.hpp"

namespace zorvic {
namespace container {

class memchain {
 public:
  // Walks the blocks in chain order; a block's first word is its link, the rest is the caller's.
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = void*;
    using difference_type = std::ptrdiff_t;
    using pointer = void* const*;
    using reference = void* const&;

    iterator() noexcept = default;
    reference operator*() const noexcept { return block_; }
    iterator& operator++() noexcept {
      block_ = *static_cast<void**>(block_);
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.block_ == b.block_; }
    friend bool operator!=(const iterator& a, const iterator& b) noexcept { return a.block_ != b.block_; }

   private:
    friend class memchain;
    explicit iterator(void* block) noexcept : block_(block) {}
    void* block_ = nullptr;
  };

  memchain() noexcept { reset(); }
  memchain(memchain&& other) noexcept { take(other); }
  memchain& operator=(memchain&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  memchain(const memchain&) = delete;
  memchain& operator=(const memchain&) = delete;
  ~memchain() { release(); }

  // Appends `count` blocks of element_size bytes each (runs of about 4096 bytes, or all in one
  // chunk with all_contiguous, or runs of `contiguous` blocks); false, and the chain unchanged,
  // when the memory cannot be had.
  bool allocate_nodes(std::size_t count, std::size_t element_size, std::size_t contiguous = 0) noexcept {
    return dlmalloc_multialloc_nodes(count, element_size, contiguous, &c_) != 0;
  }
  // Appends `count` blocks, block i of sizes[i] * element_size bytes.
  bool allocate_arrays(const std::size_t* sizes, std::size_t count, std::size_t element_size,
                       std::size_t contiguous = 0) noexcept {
    return dlmalloc_multialloc_arrays(count, sizes, element_size, contiguous, &c_) != 0;
  }

  // Gives every block back at once; the chain is empty afterwards.
  void release() noexcept {
    if (c_.count != 0) dlmalloc_multidealloc(&c_);
    reset();
  }
  // Takes the first block out of the chain; the caller releases it with dlmalloc_free. Null when
  // the chain is empty.
  void* pop_front() noexcept {
    void* b = c_.root;
    if (b == nullptr) return nullptr;
    c_.root = *static_cast<void**>(b);
    if (--c_.count == 0) reset();
    return b;
  }

  std::size_t size() const noexcept { return c_.count; }
  bool empty() const noexcept { return c_.count == 0; }
  iterator begin() const noexcept { return iterator(c_.root); }
  iterator end() const noexcept { return iterator(); }
  // The record the dlmalloc_ functions take, for what this class does not offer.
  zorvic_cont_memchain_impl* native() noexcept { return &c_; }

 private:
  void reset() noexcept { c_ = zorvic_cont_memchain_impl{0, nullptr, &c_.root}; }
  // A chain built from empty ends in a null link: its last link lies in a block, not in the
  // record, unless the chain is empty.
  void take(memchain& other) noexcept {
    if (other.c_.count == 0) {
      reset();
    } else {
      c_ = other.c_;
    }
    other.reset();
  }

  zorvic_cont_memchain_impl c_;
};

}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_MEMCHAIN_HPP
