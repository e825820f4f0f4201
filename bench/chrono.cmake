zorvic_add_benchmark(chrono SOURCES chrono_bench.cpp LIBS zorvic_chrono)
