/* The checks of the user-shaped programs, for C and C++: EXPECT(cond) reports a failed condition
   on stderr and counts it; a program ends with `return expect_status();`, 0 when every check
   held. No test framework: the programs link their library and nothing else. */
#ifndef ZORVIC_TESTS_PROGRAMS_EXPECT_H
#define ZORVIC_TESTS_PROGRAMS_EXPECT_H

#include <stdio.h>

static int expect_failures = 0;

#define EXPECT(cond) \
  ((cond) ? (void)0  \
          : (void)(fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond), ++expect_failures))

static int expect_status(void) {
  if (expect_failures != 0) fprintf(stderr, "%d check(s) failed\n", expect_failures);
  return expect_failures == 0 ? 0 : 1;
}

#endif /* ZORVIC_TESTS_PROGRAMS_EXPECT_H */
