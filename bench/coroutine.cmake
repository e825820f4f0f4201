# Generators: the cost of one element through the coroutine switch against a plain callback loop.
zorvic_add_benchmark(coroutine SOURCES coroutine_bench.cpp LIBS zorvic_coroutine)
