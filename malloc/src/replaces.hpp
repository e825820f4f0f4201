// Whether this build replaces the process's allocation functions: not under a sanitizer, whose own
// allocator must stay the process's.
#ifndef ZORVIC_MALLOC_SRC_REPLACES_HPP
#define ZORVIC_MALLOC_SRC_REPLACES_HPP

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#  define ZORVIC_MALLOC_REPLACES 0
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#    define ZORVIC_MALLOC_REPLACES 0
#  endif
#endif
#ifndef ZORVIC_MALLOC_REPLACES
#  define ZORVIC_MALLOC_REPLACES 1
#endif

#define ZORVIC_MALLOC_EXPORT __attribute__((visibility("default")))

#endif  // ZORVIC_MALLOC_SRC_REPLACES_HPP
