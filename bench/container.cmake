# The allocator against glibc malloc, jemalloc and mimalloc in one binary. Linking jemalloc makes
# it the program's malloc; every allocator is reached through its own entry points (glibc through
# __libc_malloc/__libc_free, jemalloc through mallocx/dallocx, mimalloc through mi_malloc/mi_free),
# and the program prints where each of them resolved.
find_library(ZORVIC_JEMALLOC_LIB NAMES jemalloc)
find_library(ZORVIC_MIMALLOC_LIB NAMES mimalloc)
if(ZORVIC_JEMALLOC_LIB AND ZORVIC_MIMALLOC_LIB)
  zorvic_add_benchmark(container SOURCES container_bench.cpp
    LIBS zorvic_container ${ZORVIC_JEMALLOC_LIB} ${ZORVIC_MIMALLOC_LIB} ${CMAKE_DL_LIBS})
else()
  message(STATUS "bench_container needs libjemalloc-dev and libmimalloc-dev; skipped")
endif()

# The allocator's extensions (batches, growing in place) against glibc, the program's malloc.
zorvic_add_benchmark(container_extensions SOURCES container_extensions_bench.cpp LIBS zorvic_container)

# The memory resources against libstdc++'s std::pmr.
zorvic_add_benchmark(pmr SOURCES pmr_bench.cpp LIBS zorvic_container)
