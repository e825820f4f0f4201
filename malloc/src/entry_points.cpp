// The C allocation functions of the process.
#include "replaces.hpp"

#if ZORVIC_MALLOC_REPLACES

#  include <malloc.h>
#  include <stdlib.h>

#  include <cerrno>

#  include "process_heap.hpp"

namespace ph = zorvic::process_heap;

namespace {

// Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, 48 & 47 is 32. Zero
// would pass that test, so it is ruled out first.
bool is_power_of_two(std::size_t x) { return x != 0 && (x & (x - 1)) == 0; }

std::size_t page_size() {
  return zorvic::container::detail::param(zorvic::container::detail::params.page_size);
}

// Both initialisations come before page_size() reads the core's parameter, since this may be the
// first allocation call of the process.
void* page_aligned(std::size_t bytes) {
  ph::initialise();
  zorvic::container::detail::ensure_initialised();
  return ph::allocate_aligned(page_size(), bytes);
}

}  // namespace

extern "C" {

ZORVIC_MALLOC_EXPORT void* malloc(std::size_t bytes) noexcept { return ph::allocate(bytes); }

ZORVIC_MALLOC_EXPORT void free(void* block) noexcept { ph::release(block); }

ZORVIC_MALLOC_EXPORT void* calloc(std::size_t count, std::size_t size) noexcept {
  return ph::allocate_zeroed(count, size);
}

// A null block makes this an allocation; a size of 0 releases the block and returns null.
ZORVIC_MALLOC_EXPORT void* realloc(void* block, std::size_t bytes) noexcept {
  return ph::reallocate(block, bytes);
}

// Alignments that are no power of two are raised to the next one.
ZORVIC_MALLOC_EXPORT void* memalign(std::size_t alignment, std::size_t bytes) noexcept {
  if (!is_power_of_two(alignment)) {
    // 48 becomes 64 and 0 becomes 1. Above the highest power of two the shift drops the bit and
    // leaves 0, which ends the loop.
    std::size_t a = 1;
    while (a < alignment && a != 0) a <<= 1;
    if (a == 0) {
      errno = ENOMEM;
      return nullptr;
    }
    alignment = a;
  }
  return ph::allocate_aligned(alignment, bytes);
}

ZORVIC_MALLOC_EXPORT int posix_memalign(void** result, std::size_t alignment, std::size_t bytes) noexcept {
  if (!is_power_of_two(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  // Failure is reported by the return value alone, so the ENOMEM that allocate_aligned() leaves in
  // errno is undone.
  const int saved = errno;
  void* p = ph::allocate_aligned(alignment, bytes);
  errno = saved;
  if (p == nullptr) return ENOMEM;
  *result = p;
  return 0;
}

ZORVIC_MALLOC_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept {
  if (!is_power_of_two(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return ph::allocate_aligned(alignment, bytes);
}

ZORVIC_MALLOC_EXPORT void* valloc(std::size_t bytes) noexcept { return page_aligned(bytes); }

// The size rounded up to whole pages (one page for 0).
ZORVIC_MALLOC_EXPORT void* pvalloc(std::size_t bytes) noexcept {
  ph::initialise();
  zorvic::container::detail::ensure_initialised();
  const std::size_t page = page_size();
  const std::size_t rounded = bytes == 0 ? page : (bytes + page - 1) & ~(page - 1);
  // With 4096-byte pages 5000 becomes 8192; a size less than a page below the maximum wraps round
  // to 0 and is caught here.
  if (rounded < bytes) {
    errno = ENOMEM;
    return nullptr;
  }
  return ph::allocate_aligned(page, rounded);
}

ZORVIC_MALLOC_EXPORT std::size_t malloc_usable_size(void* block) noexcept { return ph::usable_size(block); }

}  // extern "C"

#endif  // ZORVIC_MALLOC_REPLACES
