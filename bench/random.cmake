zorvic_add_benchmark(random SOURCES random_bench.cpp LIBS zorvic_random)
