#ifndef ZORVIC_SIGNALS_CONFIG_HPP
#define ZORVIC_SIGNALS_CONFIG_HPP

#include "zorvic/config.hpp"

#if defined(ZORVIC_SIGNALS_SOURCE)
#  define ZORVIC_SIGNALS_DECL ZORVIC_SYMBOL_EXPORT
#else
#  define ZORVIC_SIGNALS_DECL ZORVIC_SYMBOL_IMPORT
#endif

// A member that is both exported and inline: the emission loop of the typed front end inlines
// it, while the library still exports its own copy. The explicit visibility overrides
// -fvisibility-inlines-hidden; `used` makes the library's own sources emit the copy.
#if defined(ZORVIC_SIGNALS_SOURCE) && defined(__GNUC__)
#  define ZORVIC_SIGNALS_INLINE_DECL ZORVIC_SYMBOL_VISIBLE __attribute__((used)) inline
#else
#  define ZORVIC_SIGNALS_INLINE_DECL ZORVIC_SYMBOL_VISIBLE inline
#endif

#endif  // ZORVIC_SIGNALS_CONFIG_HPP
