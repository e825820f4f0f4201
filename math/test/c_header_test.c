/* The C header compiles as C and its functions link from C. */
#include <errno.h>

#include "zorvic/math/c99.h"

/* Returns the number of failed checks, 0 when all hold, so the C++ test needs to compare one int. */
int zorvic_math_c_header_probe(void) {
  int failures = 0;
  errno = 0;
  failures += zorvic_round(2.5) != 3.0;
  failures += zorvic_roundf(-2.5f) != -3.0f;
  failures += zorvic_roundl(0.5L) != 1.0L;
  failures += zorvic_lround(-1.5) != -2L;
  failures += zorvic_llroundf(7.5f) != 8LL;
  /* 8388608 is 2^23, so the expected value is one float step above 1. */
  failures += zorvic_nextafterf(1.0f, 2.0f) != 1.0f + 1.0f / 8388608.0f;
  failures += zorvic_nexttoward(1.0, 0.0L) >= 1.0;
  failures += zorvic_copysignl(2.0L, -0.0L) != -2.0L;
  failures += zorvic_fmax(1.0, 2.0) != 2.0 || zorvic_fminf(1.0f, 2.0f) != 1.0f;
  failures += zorvic_truncl(-1.5L) != -1.0L;
  /* None of the calls above may set errno. */
  failures += errno != 0;
  return failures;
}
