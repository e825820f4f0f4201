#ifndef ZORVIC_STACKTRACE_CONFIG_HPP
#define ZORVIC_STACKTRACE_CONFIG_HPP

#include "zorvic/config.hpp"

// Both backends (the debug-engine one and the no-op one) are built from this directory and
// export the same interface, so one macro serves both.
#if defined(ZORVIC_STACKTRACE_SOURCE)
#  define ZORVIC_STACKTRACE_DECL ZORVIC_SYMBOL_EXPORT
#else
#  define ZORVIC_STACKTRACE_DECL ZORVIC_SYMBOL_IMPORT
#endif

#endif  // ZORVIC_STACKTRACE_CONFIG_HPP
