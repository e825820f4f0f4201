/* Export macro of the three mathematics libraries (zorvic_math_c99, zorvic_math_c99f,
   zorvic_math_c99l). Preprocessor only, so the C header can include it from C. */
#ifndef ZORVIC_MATH_CONFIG_HPP
#define ZORVIC_MATH_CONFIG_HPP

#include "zorvic/config.hpp"

#if defined(ZORVIC_MATH_SOURCE)
#  define ZORVIC_MATH_DECL ZORVIC_SYMBOL_EXPORT
#else
#  define ZORVIC_MATH_DECL ZORVIC_SYMBOL_IMPORT
#endif

#endif /* ZORVIC_MATH_CONFIG_HPP */
