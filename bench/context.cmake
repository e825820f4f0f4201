# Context switches: jump_fcontext through the shared library against the cheapest switch that
# saves the same registers (a direct call into a local routine) and against swapcontext.
zorvic_add_benchmark(context SOURCES context_bench.cpp LIBS zorvic_context)
