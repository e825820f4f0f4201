// The shared-library half of the known call chain. Each call records its own line in the same
// expression, so the return address maps to the recorded line.
#include "chain.hpp"

namespace zorvic_test_chain {
namespace {
int outer_line = 0;
int inner_line = 0;
}  // namespace

int lib_inner(callback cb, void* arg) { return (inner_line = __LINE__, cb(arg)) + 1; }

int lib_outer(callback cb, void* arg) { return (outer_line = __LINE__, lib_inner(cb, arg)) + 1; }

int lib_outer_call_line() { return outer_line; }
int lib_inner_call_line() { return inner_line; }

}  // namespace zorvic_test_chain
