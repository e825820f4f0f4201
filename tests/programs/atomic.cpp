// A user's program on zorvic_atomic-gd: the lock of an address, taken and given back, and the
// fences.
#include "expect.h"
#include "zorvic/atomic/detail/lockpool.hpp"

using zorvic::atomics::detail::lockpool;

namespace {

struct wide {
  long long a, b;
};

}  // namespace

int main() {
  wide w{0, 0};
  for (int i = 0; i < 1000; ++i) {
    lockpool::scoped_lock lock(&w);
    ++w.a;
    w.b += 2;
  }
  lockpool::thread_fence();
  lockpool::signal_fence();
  EXPECT(w.a == 1000 && w.b == 2000);
  return expect_status();
}
