// The shared-library half of the known call chain. Each call records its own line in the same
// expression, so the return address maps to the recorded line.
#include <atomic>

#include "chain.hpp"

namespace zorvic_test_chain {
namespace {
// Written by every thread that runs the chain, always with the same values.
std::atomic<int> outer_line{0};
std::atomic<int> inner_line{0};
std::atomic<int> trap_line{0};
}  // namespace

int lib_inner(callback cb, void* arg) {
  return (inner_line.store(__LINE__, std::memory_order_relaxed), cb(arg)) + 1;
}

int lib_outer(callback cb, void* arg) {
  return (outer_line.store(__LINE__, std::memory_order_relaxed), lib_inner(cb, arg)) + 1;
}

int lib_store(int* p) {
  *static_cast<volatile int*>(p) = 1;
  return 0;
}

void lib_trap() {
  trap_line.store(__LINE__ + 1, std::memory_order_relaxed);
  __builtin_trap();
}
int lib_trap_line() { return trap_line.load(std::memory_order_relaxed); }

int lib_outer_call_line() { return outer_line.load(std::memory_order_relaxed); }
int lib_inner_call_line() { return inner_line.load(std::memory_order_relaxed); }

}  // namespace zorvic_test_chain
