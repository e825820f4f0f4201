#include "zorvic/container/pmr/synchronized_pool_resource.hpp"

#include "pmr/detail/bad_alloc.hpp"

#include "zorvic/container/allocator.hpp"
#include "zorvic/container/pmr/global_resource.hpp"

namespace zorvic {
namespace container {
namespace pmr {

namespace {

// Holds an allocator lock handle for the scope.
class held_lock {
 public:
  explicit held_lock(void* handle) : handle_(handle) {
    if (!dlmalloc_sync_lock(handle_)) detail::throw_bad_alloc();
  }
  ~held_lock() { dlmalloc_sync_unlock(handle_); }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;

 private:
  void* handle_;
};

}  // namespace

synchronized_pool_resource::synchronized_pool_resource()
    : synchronized_pool_resource(pool_options(), get_default_resource()) {}
synchronized_pool_resource::synchronized_pool_resource(memory_resource* upstream)
    : synchronized_pool_resource(pool_options(), upstream) {}
synchronized_pool_resource::synchronized_pool_resource(const pool_options& options)
    : synchronized_pool_resource(options, get_default_resource()) {}
synchronized_pool_resource::synchronized_pool_resource(const pool_options& options, memory_resource* upstream)
    : pool_resource_base(options, upstream), lock_(nullptr) {}

synchronized_pool_resource::~synchronized_pool_resource() {
  dlmalloc_sync_destroy(lock_.load(std::memory_order_relaxed));
  release();
}

void synchronized_pool_resource::release() noexcept {
  // Without a lock nothing was ever allocated.
  if (lock_.load(std::memory_order_acquire) != nullptr) pools_.release();
}

// The handle once it exists. Racing first calls may each create one; the first to publish its
// handle wins and the others destroy theirs, so every caller uses the same lock. A handle that
// cannot be created leaves the resource as it was, ready for a later attempt.
void* synchronized_pool_resource::lock() {
  void* handle = lock_.load(std::memory_order_acquire);
  if (__builtin_expect(handle != nullptr, 1)) return handle;
  void* created = dlmalloc_sync_create();
  if (created == nullptr) detail::throw_bad_alloc();
  if (lock_.compare_exchange_strong(handle, created, std::memory_order_acq_rel, std::memory_order_acquire))
    return created;
  dlmalloc_sync_destroy(created);
  return handle;
}

void* synchronized_pool_resource::do_allocate(std::size_t bytes, std::size_t alignment) {
  held_lock hold(lock());
  return pools_.allocate(bytes, alignment);
}

void synchronized_pool_resource::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  held_lock hold(lock());
  pools_.deallocate(p, bytes, alignment);
}

}  // namespace pmr
}  // namespace container
}  // namespace zorvic
