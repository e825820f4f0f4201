// Atomic lock pool: an address-indexed spin lock guarding an object no instruction updates
// atomically.
#include <iostream>
#include <thread>

#include "zorvic/atomic/detail/lockpool.hpp"

namespace {

struct wide {
  long long a, b, c;  // updated together under the pool's lock of its address
};

}  // namespace

void tour_atomic() {
  using zorvic::atomics::detail::lockpool;
  wide w{0, 0, 0};
  auto add = [&w] {
    for (int i = 0; i < 100000; ++i) {
      lockpool::scoped_lock lock(&w);
      ++w.a;
      w.b += 2;
      w.c = w.a + w.b;
    }
  };
  std::thread t1(add), t2(add);
  t1.join();
  t2.join();
  lockpool::thread_fence();
  std::cout << "two threads x 100000 locked updates: a=" << w.a << " b=" << w.b << " c=" << w.c << '\n';
}
