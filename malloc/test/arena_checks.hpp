// The check every white-box test of the process heap ends with: each arena's heap passes the
// core's checker, and the small pages theirs (the lists of the calling thread's heap and of every
// orphan walked block by block).
#ifndef ZORVIC_MALLOC_TEST_ARENA_CHECKS_HPP
#define ZORVIC_MALLOC_TEST_ARENA_CHECKS_HPP

#include <gtest/gtest.h>

#include "arenas.hpp"
#include "process_heap.hpp"

inline void expect_all_arenas_sound() {
  namespace ph = zorvic::process_heap;
  for (unsigned n = 1; n <= ph::arena_count.load(); ++n) EXPECT_EQ("", ph::check_arena(n)) << "arena " << n;
  EXPECT_EQ("", ph::check_small_pages());
}

#endif  // ZORVIC_MALLOC_TEST_ARENA_CHECKS_HPP
