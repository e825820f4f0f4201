// A resource that carves requests out of ever larger buffers and gives nothing back before
// release() or destruction: allocation is a pointer bump, deallocation costs nothing.
#ifndef ZORVIC_CONTAINER_PMR_MONOTONIC_BUFFER_RESOURCE_HPP
#define ZORVIC_CONTAINER_PMR_MONOTONIC_BUFFER_RESOURCE_HPP

#include <cstddef>
#include <cstdint>

#include "zorvic/container/config.hpp"
#include "zorvic/container/pmr/memory_resource.hpp"

namespace zorvic {
namespace container {
namespace pmr {

// Buffers come from upstream as blocks of next_buffer_size() bytes plus a two-word header (the
// link to the previous block and the block's total size), aligned to max_alignment; sizes double
// from 128 (or from the first request that does not fit). A caller's initial buffer is used first
// and stays the caller's. One thread at a time; the upstream must outlive the resource.
//
// Invariants: current_ == null or [current_, current_ + remaining_) is free space of the current
// buffer; blocks_ is the newest block, each linking to the one obtained before it.
class ZORVIC_CONTAINER_DECL monotonic_buffer_resource : public memory_resource {
 public:
  static const std::size_t initial_next_buffer_size = 128;

  // A null upstream stands for get_default_resource().
  monotonic_buffer_resource();
  explicit monotonic_buffer_resource(memory_resource* upstream);
  // The first buffer obtained holds initial_size bytes, rounded up to a power of two.
  explicit monotonic_buffer_resource(std::size_t initial_size, memory_resource* upstream = nullptr);
  // Requests are served from [buffer, buffer + buffer_size) until it is exhausted.
  monotonic_buffer_resource(void* buffer, std::size_t buffer_size, memory_resource* upstream = nullptr);
  monotonic_buffer_resource(const monotonic_buffer_resource&) = delete;
  monotonic_buffer_resource& operator=(const monotonic_buffer_resource&) = delete;
  ~monotonic_buffer_resource() override;

  // Gives every block back to upstream, newest first, and starts again at 128-byte buffers; a
  // caller's buffer is forgotten, not reused.
  void release() noexcept;
  memory_resource* upstream_resource() const noexcept { return upstream_; }
  // Bytes usable from the current buffer at that alignment (and the padding it costs).
  std::size_t remaining_storage(std::size_t alignment = 1) const noexcept;
  std::size_t remaining_storage(std::size_t alignment, std::size_t& padding) const noexcept;
  const void* current_buffer() const noexcept { return current_; }
  std::size_t next_buffer_size() const noexcept { return next_size_; }

 protected:
  // The bump is inline, so that a caller who knows the resource's type pays no call for it. The
  // request fits when its padding and its bytes both fit: a padding larger than what is left is
  // not taken even for zero bytes. Without a buffer (current_ null) a new one is obtained even
  // for zero bytes, so that no request is answered with null.
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    const std::size_t pad = (0 - reinterpret_cast<std::uintptr_t>(current_)) & (alignment - 1);
    if (__builtin_expect(current_ != nullptr && alignment <= max_alignment && pad <= remaining_ &&
                             bytes <= remaining_ - pad,
                         1))
      return allocate_from_current(pad, bytes);
    return allocate_from_new_buffer(bytes, alignment);
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const memory_resource& other) const noexcept override;

 private:
  void increase_next_buffer() noexcept;
  void increase_next_buffer_at_least_to(std::size_t minimum) noexcept;
  void* allocate_from_current(std::size_t pad, std::size_t bytes) noexcept {
    char* result = current_ + pad;
    current_ = result + bytes;
    remaining_ -= pad + bytes;
    return result;
  }
  // Refuses alignments above max_alignment, else serves the request from a new buffer.
  void* allocate_from_new_buffer(std::size_t bytes, std::size_t alignment);

  void* blocks_;
  memory_resource* upstream_;
  char* current_;
  std::size_t remaining_;
  std::size_t next_size_;
};

}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_PMR_MONOTONIC_BUFFER_RESOURCE_HPP
