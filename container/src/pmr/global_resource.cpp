// The new-delete and null resources and the default resource pointer.
#include "zorvic/container/pmr/global_resource.hpp"

#include "pmr/detail/bad_alloc.hpp"

#include "zorvic/container/allocator.hpp"
#include "zorvic/container/pmr/memory_resource.hpp"

namespace zorvic {
namespace container {
namespace pmr {

memory_resource::~memory_resource() = default;

namespace {

class new_delete_resource_imp final : public memory_resource {
 public:
  constexpr new_delete_resource_imp() noexcept = default;

 private:
  // operator new[] aligns for every fundamental type, which covers max_alignment; larger
  // alignments are refused rather than served misaligned.
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (alignment > max_alignment) detail::throw_bad_alloc();
    return ::operator new[](bytes);
  }
  void do_deallocate(void* p, std::size_t, std::size_t) override { ::operator delete[](p); }
  bool do_is_equal(const memory_resource& other) const noexcept override { return &other == this; }
};

struct null_memory_resource_imp final : public memory_resource {
  constexpr null_memory_resource_imp() noexcept = default;

 private:
  void* do_allocate(std::size_t, std::size_t) override { detail::throw_bad_alloc(); }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const memory_resource& other) const noexcept override { return &other == this; }
};

// Both resources are constant-initialised (ready before any code of the process runs) and never
// destroyed, so that objects destroyed at exit may still give memory back through them: a
// destroyed resource would call through its base's vtable. They hold no state to clean up.
template <class Resource>
union immortal {
  constexpr immortal() noexcept : resource() {}
  ~immortal() {}
  Resource resource;
};

immortal<new_delete_resource_imp> new_delete_object;
immortal<null_memory_resource_imp> null_object;

// Guarded by the allocator's global lock; statically initialised, no dynamic initialisation.
memory_resource* default_resource = &new_delete_object.resource;

// The global lock, held for the scope.
struct global_lock {
  global_lock() noexcept { dlmalloc_global_sync_lock(); }
  ~global_lock() { dlmalloc_global_sync_unlock(); }
  global_lock(const global_lock&) = delete;
  global_lock& operator=(const global_lock&) = delete;
};

}  // namespace

memory_resource* new_delete_resource() noexcept { return &new_delete_object.resource; }

memory_resource* null_memory_resource() noexcept { return &null_object.resource; }

memory_resource* set_default_resource(memory_resource* r) noexcept {
  if (r == nullptr) r = new_delete_resource();
  global_lock lock;
  memory_resource* previous = default_resource;
  default_resource = r;
  return previous;
}

memory_resource* get_default_resource() noexcept {
  global_lock lock;
  return default_resource;
}

}  // namespace pmr
}  // namespace container
}  // namespace zorvic
