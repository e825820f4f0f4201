# The process's malloc under load; malloc_compare.sh runs it on glibc, libzorvic_malloc, jemalloc
# and mimalloc (each in its own processes) and prints the medians and ratios.
zorvic_add_benchmark(malloc SOURCES malloc_bench.cpp)
