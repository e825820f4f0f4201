/* The mathematics header from C, with the compiler's own C standard. */
#include <stdio.h>

#include "zorvic/math/c99.h"

int main(void) {
  const double r = zorvic_round(2.5);
  const float t = zorvic_truncf(-1.75f);
  printf("math_user: round(2.5) = %g, truncf(-1.75) = %g\n", r, (double)t);
  return r == 3.0 && t == -1.0f ? 0 : 1;
}
