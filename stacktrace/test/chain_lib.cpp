// The shared-library half of the known call chain. Each call shares its line with the statement
// that records that line, so the return address maps to the recorded line.
#include "chain.hpp"

namespace zorvic_test_chain {
namespace {
int outer_line = 0;
int inner_line = 0;
}  // namespace

int lib_inner(callback cb, void* arg) {
  inner_line = __LINE__; return cb(arg) + 1;  // NOLINT: one line on purpose
}

int lib_outer(callback cb, void* arg) {
  outer_line = __LINE__; return lib_inner(cb, arg) + 1;  // NOLINT: one line on purpose
}

int lib_outer_call_line() { return outer_line; }
int lib_inner_call_line() { return inner_line; }

}  // namespace zorvic_test_chain
