# Stack traces against glibc's backtrace() and backtrace_symbols(). The program itself carries
# debug information, so that resolving looks up files and lines as a user's program would.
zorvic_add_benchmark(stacktrace SOURCES stacktrace_bench.cpp LIBS zorvic_stacktrace_windbg)
target_compile_options(bench_stacktrace PRIVATE -g -fno-omit-frame-pointer)
