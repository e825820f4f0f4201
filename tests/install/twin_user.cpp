// Links -gd twins: the twins' own build settings must stay out of the user's code.
#include <cstdio>

#include "zorvic/atomic/detail/lockpool.hpp"
#ifdef ZORVIC_CONSUMER_CHRONO_GD
#  include "zorvic/chrono/system_clocks.hpp"
#endif

#ifdef ZORVIC_DEBUG_BUILD
#  error "ZORVIC_DEBUG_BUILD reached the user's code from a -gd twin"
#endif
#ifdef _GLIBCXX_ASSERTIONS
#  error "_GLIBCXX_ASSERTIONS reached the user's code from a -gd twin"
#endif

int main() {
  static int word = 0;
  {
    zorvic::atomics::detail::lockpool::scoped_lock lock(&word);
    ++word;
  }
#ifdef ZORVIC_CONSUMER_CHRONO_GD
  const auto now = zorvic::chrono::steady_clock::now();
  if (now.time_since_epoch().count() <= 0) return 1;
#endif
  std::printf("twin_user: %d\n", word);
  return word == 1 ? 0 : 1;
}
