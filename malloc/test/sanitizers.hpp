// Whether the tests run under a sanitizer: ThreadSanitizer (which cannot follow threads started after a fork
// of a threaded process, and runs the stress tests far slower).
#ifndef ZORVIC_MALLOC_TEST_SANITIZERS_HPP
#define ZORVIC_MALLOC_TEST_SANITIZERS_HPP

#if defined(__SANITIZE_THREAD__)
#  define ZORVIC_UNDER_TSAN 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define ZORVIC_UNDER_TSAN 1
#  endif
#endif
#ifndef ZORVIC_UNDER_TSAN
#  define ZORVIC_UNDER_TSAN 0
#endif

// AddressSanitizer's shadow memory makes every fork slow.
#if defined(__SANITIZE_ADDRESS__)
#  define ZORVIC_UNDER_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define ZORVIC_UNDER_ASAN 1
#  endif
#endif
#ifndef ZORVIC_UNDER_ASAN
#  define ZORVIC_UNDER_ASAN 0
#endif

#endif  // ZORVIC_MALLOC_TEST_SANITIZERS_HPP
