# Tests of the special functions (included by math/CMakeLists.txt after the libraries exist).
if(NOT ZORVIC_BUILD_TESTS)
  return()
endif()

set(_zorvic_special_unit_tests special_gamma special_erf special_elementary special_long_double)

# The tables run against the release libraries and, when they are built, against the -gd twins.
foreach(unit IN LISTS _zorvic_special_unit_tests)
  zorvic_add_test(math ${unit}
    SOURCES test/${unit}_test.cpp
    LIBS zorvic_math_c99 zorvic_math_c99f zorvic_math_c99l)
  if(ZORVIC_BUILD_GD AND TARGET zorvic_math_c99-gd)
    # ctest names math.gd.<suite>.<case>, apart from the release ones.
    zorvic_add_test(math.gd ${unit}
      SOURCES test/${unit}_test.cpp
      LIBS zorvic_math_c99-gd zorvic_math_c99f-gd zorvic_math_c99l-gd)
  endif()
endforeach()

# White-box: the stored coefficients and the internal kernels.
zorvic_add_test(math special_internals
  SOURCES test/special_internals_test.cpp
  LIBS zorvic_math_c99_objects)

# Accuracy against MPFR (test-only dependency), in its own tier.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ZORVIC_MPFR QUIET IMPORTED_TARGET mpfr)
endif()
if(ZORVIC_MPFR_FOUND)
  set(_zorvic_mpfr PkgConfig::ZORVIC_MPFR)
else()
  find_library(ZORVIC_MPFR_LIBRARY mpfr)
  find_library(ZORVIC_GMP_LIBRARY gmp)
  find_path(ZORVIC_MPFR_INCLUDE mpfr.h)
  if(ZORVIC_MPFR_LIBRARY AND ZORVIC_GMP_LIBRARY AND ZORVIC_MPFR_INCLUDE)
    add_library(zorvic_test_mpfr INTERFACE)
    target_link_libraries(zorvic_test_mpfr INTERFACE ${ZORVIC_MPFR_LIBRARY} ${ZORVIC_GMP_LIBRARY})
    target_include_directories(zorvic_test_mpfr INTERFACE ${ZORVIC_MPFR_INCLUDE})
    set(_zorvic_mpfr zorvic_test_mpfr)
  endif()
endif()

if(_zorvic_mpfr)
  zorvic_add_test(math special_accuracy
    SOURCES test/accuracy/special_accuracy_test.cpp
    LIBS zorvic_math_c99 zorvic_math_c99f zorvic_math_c99l ${_zorvic_mpfr} m)
  # The constant tables are headers of math/special_functions/.
  target_include_directories(math_special_accuracy_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  # The label `accuracy` (next to `math`) is set after discovery: a second label passed through
  # zorvic_add_test(LABELS ...) is taken apart as a property name by the discovery script.
  set(_zorvic_accuracy_names "")
  foreach(f tgamma lgamma erf erfc expm1 log1p cbrt hypot acosh asinh atanh)
    list(APPEND _zorvic_accuracy_names "math.special_accuracy.${f}_double" "math.special_accuracy.${f}_float")
  endforeach()
  string(REPLACE ";" " " _zorvic_accuracy_names "${_zorvic_accuracy_names}")
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/special_accuracy_labels.cmake"
    "set_tests_properties(${_zorvic_accuracy_names} PROPERTIES LABELS \"math;accuracy\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
    "${CMAKE_CURRENT_BINARY_DIR}/special_accuracy_labels.cmake")
  unset(_zorvic_accuracy_names)
else()
  message(WARNING "zorvic math: MPFR not found, the accuracy tests of the special functions are not built")
endif()
unset(_zorvic_mpfr)
