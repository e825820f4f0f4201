# Stack traces against glibc's backtrace() and backtrace_symbols(). The program itself carries
# debug information, so that resolving looks up files and lines as a user's program would.
zorvic_add_benchmark(stacktrace SOURCES stacktrace_bench.cpp LIBS zorvic_stacktrace_windbg)
target_compile_options(bench_stacktrace PRIVATE -g -fno-omit-frame-pointer)

# GCC's own libbacktrace (a static library and its header in the compiler's library directory)
# is the peer for traces with a kept state; without it that benchmark is left out.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_FLAGS} -print-file-name=libbacktrace.a
  OUTPUT_VARIABLE zorvic_libbacktrace OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_FLAGS} -print-file-name=include
  OUTPUT_VARIABLE zorvic_libbacktrace_include OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(IS_ABSOLUTE "${zorvic_libbacktrace}" AND EXISTS "${zorvic_libbacktrace}"
   AND EXISTS "${zorvic_libbacktrace_include}/backtrace.h")
  target_compile_definitions(bench_stacktrace PRIVATE ZORVIC_BENCH_LIBBACKTRACE=1)
  target_include_directories(bench_stacktrace SYSTEM PRIVATE "${zorvic_libbacktrace_include}")
  target_link_libraries(bench_stacktrace PRIVATE "${zorvic_libbacktrace}")
  message(STATUS "bench_stacktrace: libbacktrace peer ${zorvic_libbacktrace}")
else()
  message(STATUS "bench_stacktrace: no libbacktrace.a from ${CMAKE_CXX_COMPILER}; its benchmark is left out")
endif()
target_link_libraries(bench_stacktrace PRIVATE ${CMAKE_DL_LIBS})
