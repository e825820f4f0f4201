zorvic_add_benchmark(atomic SOURCES atomic_bench.cpp LIBS zorvic_atomic-gd)
