// The process-wide resources: the new-delete resource, the null resource and the default resource
// that resources and allocators take when they are given no upstream.
#ifndef ZORVIC_CONTAINER_PMR_GLOBAL_RESOURCE_HPP
#define ZORVIC_CONTAINER_PMR_GLOBAL_RESOURCE_HPP

#include "zorvic/container/config.hpp"
#include "zorvic/container/pmr/memory_resource.hpp"

namespace zorvic {
namespace container {
namespace pmr {

// The global operator new[] and delete[]; equal only to itself. Never null.
ZORVIC_CONTAINER_DECL memory_resource* new_delete_resource() noexcept;
// Every allocation throws std::bad_alloc, deallocation does nothing; equal only to itself.
ZORVIC_CONTAINER_DECL memory_resource* null_memory_resource() noexcept;
// Installs r (the new-delete resource when r is null) and returns the previous default. Safe
// from any thread; resources built earlier keep the upstream they copied.
ZORVIC_CONTAINER_DECL memory_resource* set_default_resource(memory_resource* r) noexcept;
// The current default; the new-delete resource until one is set.
ZORVIC_CONTAINER_DECL memory_resource* get_default_resource() noexcept;

}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_PMR_GLOBAL_RESOURCE_HPP
