# Generators: the cost of one element through the coroutine switch against a C++20 coroutine
# generator and a plain callback loop, and the cost of a short-lived generator. C++20 for the
# peer's coroutines.
zorvic_add_benchmark(coroutine SOURCES coroutine_bench.cpp LIBS zorvic_coroutine)
set_target_properties(bench_coroutine PROPERTIES CXX_STANDARD 20)
