// The replaceable C++ allocation operators, over the process's heap.
#include "replaces.hpp"

#if ZORVIC_MALLOC_REPLACES

#  include <new>

#  include "process_heap.hpp"

namespace ph = zorvic::process_heap;

namespace {

// As the standard has it: the new-handler runs until memory comes or there is none to call.
void* allocate_or_throw(std::size_t bytes, std::size_t alignment) {
  // Each round tries the heap again, because the handler may have freed memory. An alignment of 0
  // marks a request without one and takes the plain path, which can use the thread's cache.
  for (;;) {
    void* p = alignment == 0 ? ph::allocate(bytes) : ph::allocate_aligned(alignment, bytes);
    if (p != nullptr) return p;
    // Fetched anew in each round: a handler may install another or remove itself, and with none
    // left the loop ends in bad_alloc. A handler can also end it by throwing.
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
// Goes through the throwing form so that the new-handler runs for the nothrow operators too.
// Whatever leaves the loop, bad_alloc or an exception of the handler's own, becomes null here;
// past noexcept it would end the process.
void* allocate_or_null(std::size_t bytes, std::size_t alignment) noexcept {
  try {
    return allocate_or_throw(bytes, alignment);
  } catch (...) {
    return nullptr;
  }
}
std::size_t align(std::align_val_t a) { return static_cast<std::size_t>(a); }

}  // namespace

ZORVIC_MALLOC_EXPORT void* operator new(std::size_t n) { return allocate_or_throw(n, 0); }
ZORVIC_MALLOC_EXPORT void* operator new[](std::size_t n) { return allocate_or_throw(n, 0); }
ZORVIC_MALLOC_EXPORT void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocate_or_null(n, 0);
}
ZORVIC_MALLOC_EXPORT void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocate_or_null(n, 0);
}
// The aligned forms pass the alignment on as a number; allocate_aligned() hands one no larger than
// the chunk alignment to the plain path.
ZORVIC_MALLOC_EXPORT void* operator new(std::size_t n, std::align_val_t a) {
  return allocate_or_throw(n, align(a));
}
ZORVIC_MALLOC_EXPORT void* operator new[](std::size_t n, std::align_val_t a) {
  return allocate_or_throw(n, align(a));
}
ZORVIC_MALLOC_EXPORT void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_or_null(n, align(a));
}
ZORVIC_MALLOC_EXPORT void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_or_null(n, align(a));
}

// Single, array, aligned and nothrow blocks all come from the one heap, so every delete is the
// same release.
ZORVIC_MALLOC_EXPORT void operator delete(void* p) noexcept { ph::release(p); }
ZORVIC_MALLOC_EXPORT void operator delete[](void* p) noexcept { ph::release(p); }
ZORVIC_MALLOC_EXPORT void operator delete(void* p, const std::nothrow_t&) noexcept { ph::release(p); }
ZORVIC_MALLOC_EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept { ph::release(p); }
// The size is not needed: the heap reads it from the head of the block's chunk.
ZORVIC_MALLOC_EXPORT void operator delete(void* p, std::size_t) noexcept { ph::release(p); }
ZORVIC_MALLOC_EXPORT void operator delete[](void* p, std::size_t) noexcept { ph::release(p); }
// The alignment is ignored as well, since an aligned block is released like any other.
ZORVIC_MALLOC_EXPORT void operator delete(void* p, std::align_val_t) noexcept { ph::release(p); }
ZORVIC_MALLOC_EXPORT void operator delete[](void* p, std::align_val_t) noexcept { ph::release(p); }
ZORVIC_MALLOC_EXPORT void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  ph::release(p);
}
ZORVIC_MALLOC_EXPORT void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  ph::release(p);
}
ZORVIC_MALLOC_EXPORT void operator delete(void* p, std::size_t, std::align_val_t) noexcept { ph::release(p); }
ZORVIC_MALLOC_EXPORT void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  ph::release(p);
}

#endif  // ZORVIC_MALLOC_REPLACES
