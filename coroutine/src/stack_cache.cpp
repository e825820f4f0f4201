/*
 * Keeps released stack mappings in a per-thread array, last in first out, for later requests of
 * the same size; a relaxed atomic counter follows every change, so the sum over threads can be
 * read from any of them.
 */
#include "detail/stack_cache.hpp"

#include <atomic>

#include "detail/stack_memory.hpp"
#include "detail/thread_cache_slot.hpp"
#include "zorvic/coroutine/stack_traits.hpp"

namespace zorvic {
namespace coroutines {
namespace detail {
namespace stack_cache {

namespace {

std::atomic<std::size_t> total{0};

std::size_t mapping_bytes() noexcept { return stack_traits::default_size() + stack_traits::page_size(); }

}  // namespace

void drain(thread_cache& c) noexcept {
  // Set first, so that a later keep() on this thread refuses the stack and leaves the unmapping to
  // its caller.
  c.drained = true;
  total.fetch_sub(c.count, std::memory_order_relaxed);
  while (c.count > 0) os::unmap_stack(c.stacks[--c.count], mapping_bytes());
}

void* take() noexcept {
  thread_cache* c = os::thread_cache_here();
  if (c == nullptr || c->count == 0) return nullptr;
  total.fetch_sub(1, std::memory_order_relaxed);
  return c->stacks[--c->count];
}

bool keep(void* base) noexcept {
  thread_cache* c = os::thread_cache_here();
  if (c == nullptr || c->drained || c->count == capacity) return false;
  // Armed before anything is stored: if arming fails, no stack enters a cache that would never be
  // drained.
  if (!c->drain_armed) {
    if (!os::arm_drain()) return false;
    c->drain_armed = true;
  }
  c->stacks[c->count++] = base;
  total.fetch_add(1, std::memory_order_relaxed);
  return true;
}

std::size_t cached_here() noexcept {
  const thread_cache* c = os::thread_cache_here();
  return c == nullptr ? 0 : c->count;
}

std::size_t cached_total() noexcept { return total.load(std::memory_order_relaxed); }

}  // namespace stack_cache
}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic
