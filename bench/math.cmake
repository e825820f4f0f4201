# The rounding and neighbour functions of the three mathematics libraries against the C
# library's (glibc libm) in one program. The special functions' benchmarks (math_special*.cpp)
# build into bench_math_special when present.
zorvic_add_benchmark(math SOURCES math_bench.cpp
  LIBS zorvic_math_c99 zorvic_math_c99f zorvic_math_c99l m)
file(GLOB math_special_bench_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/math_special*.cpp")
if(math_special_bench_sources)
  zorvic_add_benchmark(math_special SOURCES ${math_special_bench_sources}
    LIBS zorvic_math_c99 zorvic_math_c99f zorvic_math_c99l m)
endif()
