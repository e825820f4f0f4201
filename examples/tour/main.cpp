// A walk through every library of the collection that is built: each prints what it sees.
#include <exception>
#include <iostream>

#define ZORVIC_TOUR(name) void tour_##name();
#include "tour_list.inc"
#undef ZORVIC_TOUR

int main() {
  int failures = 0;
#define ZORVIC_TOUR(name)                                      \
  std::cout << "== " #name " ==\n";                            \
  try {                                                        \
    tour_##name();                                             \
  } catch (const std::exception& e) {                          \
    std::cout << "unexpected exception: " << e.what() << '\n'; \
    ++failures;                                                \
  }                                                            \
  std::cout << '\n';
#include "tour_list.inc"
#undef ZORVIC_TOUR
  return failures == 0 ? 0 : 1;
}
