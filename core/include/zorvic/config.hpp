// Platform, architecture and export macros of the collection, computed once; code tests only
// these, never the compiler's own macros.
#ifndef ZORVIC_CONFIG_HPP
#define ZORVIC_CONFIG_HPP

#if defined(_WIN32)
#  define ZORVIC_OS_WINDOWS 1
#elif defined(__linux__)
#  define ZORVIC_OS_LINUX 1
#  define ZORVIC_OS_POSIX 1
#elif defined(__unix__) || defined(__APPLE__)
#  define ZORVIC_OS_POSIX 1
#else
#  error "zorvic: unsupported operating system"
#endif

#if defined(__x86_64__) || defined(_M_X64)
#  define ZORVIC_ARCH_X86_64 1
#elif defined(__i386__) || defined(_M_IX86)
#  define ZORVIC_ARCH_I386 1
#elif defined(__aarch64__) && defined(__LP64__)
#  define ZORVIC_ARCH_AARCH64 1
#else
#  error "zorvic: unsupported processor"
#endif

// The processor's spin-wait hint, for the inner loop of a spin lock: x86's pause, AArch64's yield.
#if defined(ZORVIC_ARCH_AARCH64)
#  define ZORVIC_SPIN_HINT() __asm__ __volatile__("yield" ::: "memory")
#else
#  define ZORVIC_SPIN_HINT() __builtin_ia32_pause()
#endif

#if defined(ZORVIC_OS_WINDOWS)
#  define ZORVIC_SYMBOL_EXPORT __declspec(dllexport)
#  define ZORVIC_SYMBOL_IMPORT __declspec(dllimport)
#  define ZORVIC_SYMBOL_VISIBLE
#else
// ELF: exported and imported symbols are both simply visible.
#  define ZORVIC_SYMBOL_EXPORT __attribute__((visibility("default")))
#  define ZORVIC_SYMBOL_IMPORT __attribute__((visibility("default")))
#  define ZORVIC_SYMBOL_VISIBLE __attribute__((visibility("default")))
#endif

// Sanitizer detection (GCC defines __SANITIZE_*; Clang answers __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#  define ZORVIC_HAS_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define ZORVIC_HAS_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_THREAD__)
#  define ZORVIC_HAS_TSAN 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define ZORVIC_HAS_TSAN 1
#  endif
#endif

#if defined(__GNUC__)
#  define ZORVIC_LIKELY(x) __builtin_expect(!!(x), 1)
#  define ZORVIC_UNLIKELY(x) __builtin_expect(!!(x), 0)
#  define ZORVIC_NOINLINE __attribute__((noinline))
#  define ZORVIC_FORCEINLINE __attribute__((always_inline)) inline
#  define ZORVIC_CURRENT_FUNCTION __PRETTY_FUNCTION__
#else
#  define ZORVIC_LIKELY(x) (x)
#  define ZORVIC_UNLIKELY(x) (x)
#  define ZORVIC_NOINLINE
#  define ZORVIC_FORCEINLINE inline
#  define ZORVIC_CURRENT_FUNCTION __func__
#endif

#endif  // ZORVIC_CONFIG_HPP
