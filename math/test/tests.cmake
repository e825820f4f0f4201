# Tests of the surface (through the shared libraries, and again through the -gd twins, which
# must behave identically) and white-box tests of the shared kernels. Included from
# math/CMakeLists.txt.
set(math_surface_tests
  test/classify_test.cpp test/sign_order_test.cpp test/rounding_test.cpp test/neighbour_test.cpp
  test/property_test.cpp test/c_header_test.c test/c_header_test.cpp)

zorvic_add_test(math surface SOURCES ${math_surface_tests}
  LIBS zorvic_math_c99 zorvic_math_c99f zorvic_math_c99l)
if(TARGET zorvic_math_c99-gd)
  zorvic_add_test(math.gd surface SOURCES ${math_surface_tests}
    LIBS zorvic_math_c99-gd zorvic_math_c99f-gd zorvic_math_c99l-gd)
endif()

zorvic_add_test(math kernels SOURCES test/kernels_test.cpp LIBS zorvic_math_c99_objects)
# The kernel tests recompute the kernels' arithmetic step by step.
if(TARGET math_kernels_test)
  target_compile_options(math_kernels_test PRIVATE ${ZORVIC_MATH_FP_OPTIONS})
endif()

zorvic_add_test(math warm_up SOURCES test/warm_up_test.cpp
  LIBS zorvic_math_c99 zorvic_math_c99f zorvic_math_c99l NO_MAIN)

# A user's program: the C++ overloads of zorvic/math/c99.hpp over all three libraries.
zorvic_add_test(math cxx_overloads SOURCES test/cxx_overloads_test.cpp
  LIBS zorvic_math_c99 zorvic_math_c99f zorvic_math_c99l)
