// The check every white-box test of the arenas ends with: each arena's heap passes the core's
// checker (cached blocks count as in use).
#ifndef ZORVIC_MALLOC_TEST_ARENA_CHECKS_HPP
#define ZORVIC_MALLOC_TEST_ARENA_CHECKS_HPP

#include <gtest/gtest.h>

#include "arenas.hpp"
#include "process_heap.hpp"

inline void expect_all_arenas_sound() {
  namespace ph = zorvic::process_heap;
  for (unsigned n = 1; n <= ph::arena_count.load(); ++n) EXPECT_EQ("", ph::check_arena(n)) << "arena " << n;
}

#endif  // ZORVIC_MALLOC_TEST_ARENA_CHECKS_HPP
