// Export macros of the thread handles.
//
// Two groups of functions meet in one set of classes:
//   - ZORVIC_THREAD_DECL: what zorvic_thread itself defines (starting, joining and detaching
//     threads, the thread ids, the interruptible wait, the record's destructor);
//   - ZORVIC_THREAD_WRAPPERS_DECL: the wrappers compiled from thread/src/wrappers into
//     zorvic_context and zorvic_coroutine (handle_manager also into zorvic_type_erasure), each
//     exporting its own copy. zorvic_thread compiles the few wrapper functions it needs itself
//     (handle_manager, the record's notification slot) and keeps them hidden, so that it never
//     depends on the libraries that import from it.
#ifndef ZORVIC_THREAD_CONFIG_HPP
#define ZORVIC_THREAD_CONFIG_HPP

#include "zorvic/config.hpp"

#if defined(ZORVIC_THREAD_SOURCE)
#  define ZORVIC_THREAD_DECL ZORVIC_SYMBOL_EXPORT
#else
#  define ZORVIC_THREAD_DECL ZORVIC_SYMBOL_IMPORT
#endif

#if defined(ZORVIC_OS_WINDOWS)
#  define ZORVIC_THREAD_DETAIL_HIDDEN
#else
#  define ZORVIC_THREAD_DETAIL_HIDDEN __attribute__((visibility("hidden")))
#endif

#if defined(ZORVIC_THREAD_WRAPPERS_SOURCE)
#  define ZORVIC_THREAD_WRAPPERS_DECL ZORVIC_SYMBOL_EXPORT
#elif defined(ZORVIC_THREAD_SOURCE)
#  define ZORVIC_THREAD_WRAPPERS_DECL ZORVIC_THREAD_DETAIL_HIDDEN
#else
#  define ZORVIC_THREAD_WRAPPERS_DECL ZORVIC_SYMBOL_IMPORT
#endif

#endif  // ZORVIC_THREAD_CONFIG_HPP
