# The process's malloc under load; malloc_compare.py runs it on glibc, libzorvic_malloc, jemalloc,
# mimalloc and tcmalloc (each case in its own processes) and writes the medians, which
# malloc_plot.py draws.
zorvic_add_benchmark(malloc SOURCES malloc_bench.cpp)
# The fast paths in instructions (under callgrind; README.md has the command).
add_executable(bench_malloc_fastpath malloc_fastpath.cpp)
target_compile_options(bench_malloc_fastpath PRIVATE ${ZORVIC_WARNINGS})
