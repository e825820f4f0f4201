zorvic_add_benchmark(type_erasure SOURCES type_erasure_bench.cpp LIBS zorvic_type_erasure)
# The peer uses the registry's own key order.
target_include_directories(bench_type_erasure PRIVATE "${ZORVIC_ROOT}/type_erasure/src")
