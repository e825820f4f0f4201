// The abstract allocation interface of the memory resources: containers reach their memory through
// it and so get their allocation strategy at run time.
#ifndef ZORVIC_CONTAINER_PMR_MEMORY_RESOURCE_HPP
#define ZORVIC_CONTAINER_PMR_MEMORY_RESOURCE_HPP

#include <cstddef>

#include "zorvic/container/config.hpp"

namespace zorvic {
namespace container {
namespace pmr {

// The largest alignment every resource of the library serves: two machine words (8 bytes on
// i386, 16 on x86_64, where it is alignof(std::max_align_t)). Larger alignments are refused with
// std::bad_alloc. It is also the alignment that allocate() assumes when none is given.
constexpr std::size_t max_alignment = 2 * sizeof(void*);

// Virtual slots in this order: destructor, do_allocate, do_deallocate, do_is_equal. Users call the
// non-virtual front functions; implementations override the do_ hooks.
class ZORVIC_CONTAINER_DECL memory_resource {
 public:
  constexpr memory_resource() noexcept = default;
  memory_resource(const memory_resource&) noexcept = default;
  memory_resource& operator=(const memory_resource&) noexcept = default;
  virtual ~memory_resource();

  // pre: alignment is a power of two. post: bytes bytes aligned to alignment, or an exception.
  void* allocate(std::size_t bytes, std::size_t alignment = max_alignment) {
    return do_allocate(bytes, alignment);
  }
  // pre: p came from allocate(bytes, alignment) on a resource equal to this one.
  void deallocate(void* p, std::size_t bytes, std::size_t alignment = max_alignment) {
    do_deallocate(p, bytes, alignment);
  }
  // Whether memory from one may be given back through the other.
  bool is_equal(const memory_resource& other) const noexcept { return do_is_equal(other); }

 private:
  virtual void* do_allocate(std::size_t bytes, std::size_t alignment) = 0;
  virtual void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) = 0;
  virtual bool do_is_equal(const memory_resource& other) const noexcept = 0;
};

inline bool operator==(const memory_resource& a, const memory_resource& b) noexcept {
  return &a == &b || a.is_equal(b);
}
inline bool operator!=(const memory_resource& a, const memory_resource& b) noexcept { return !(a == b); }

}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_PMR_MEMORY_RESOURCE_HPP
