# The special functions of the three mathematics libraries (included by math/CMakeLists.txt in
# its own scope). The algorithms are double code compiled into every library; the exporting
# sources come from the library's generator, one per function and precision.
set(_zorvic_special_algorithms
  special_functions/gamma.cpp
  special_functions/erf.cpp
  special_functions/expm1.cpp
  special_functions/log1p.cpp
  special_functions/cbrt.cpp
  special_functions/acosh.cpp
  special_functions/asinh.cpp
  special_functions/atanh.cpp
  special_functions/warm_up.cpp)

foreach(p IN LISTS ZORVIC_MATH_PRECISIONS)
  set(_exports "")
  zorvic_math_export(_exports ${p} tgamma HEADER special_functions/gamma.hpp)
  zorvic_math_export(_exports ${p} lgamma HEADER special_functions/gamma.hpp)
  zorvic_math_export(_exports ${p} erf HEADER special_functions/erf.hpp)
  zorvic_math_export(_exports ${p} erfc HEADER special_functions/erf.hpp)
  zorvic_math_export(_exports ${p} expm1 HEADER special_functions/elementary.hpp)
  zorvic_math_export(_exports ${p} log1p HEADER special_functions/elementary.hpp)
  zorvic_math_export(_exports ${p} cbrt HEADER special_functions/elementary.hpp)
  zorvic_math_export(_exports ${p} acosh HEADER special_functions/elementary.hpp)
  zorvic_math_export(_exports ${p} asinh HEADER special_functions/elementary.hpp)
  zorvic_math_export(_exports ${p} atanh HEADER special_functions/elementary.hpp)
  zorvic_math_export(_exports ${p} hypot HEADER special_functions/hypot.hpp SIGNATURE binary)
  list(APPEND ZORVIC_MATH_SPECIAL_SOURCES_${p} ${_zorvic_special_algorithms} ${_exports})

  # The algorithms rely on double arithmetic rounding every operation to double (1 + x in
  # log1p, the exact distance in sin_pi_product, the iteration of cbrt); on i386 that needs
  # SSE2 instead of the x87 unit, which keeps intermediates in extended precision.
  if(ZORVIC_ARCH STREQUAL "i386")
    set_source_files_properties(${_zorvic_special_algorithms} ${_exports}
      PROPERTIES COMPILE_OPTIONS "-msse2;-mfpmath=sse")
  endif()
endforeach()
unset(_exports)
