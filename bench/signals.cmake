# Emission and connect + disconnect of the typed signal against a loop over std::function and
# against libsigc++ 3 (Debian libsigc++-3.0-dev), in one program.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SIGCXX3 REQUIRED IMPORTED_TARGET sigc++-3.0)
zorvic_add_benchmark(signals SOURCES signals_bench.cpp LIBS zorvic_signals PkgConfig::SIGCXX3)
