/* A user's C program on one precision of the C99 mathematics (MATH_SUFFIX f, l or nothing, the
   library of that precision linked alone): values, the errno of a domain and a range error,
   rounding and neighbours. */
#include <errno.h>
#include <float.h>

#include "expect.h"
#include "zorvic/math/c99.h"

#define CAT2(a, b) a##b
#define CAT(a, b) CAT2(a, b)
#define F(name) CAT(CAT(zorvic_, name), MATH_SUFFIX)
/* The literal of the precision: 0.5f, 0.5 or 0.5L. */
#define L(x) CAT(x, MATH_LITERAL)

typedef MATH_TYPE real;

static real absolute(real x) { return x < 0 ? -x : x; }

int main(void) {
  const real half_gamma = F(tgamma)(L(0.5));
  EXPECT(absolute(half_gamma - L(1.7724538509055160273)) < L(1e-6));
  EXPECT(F(erf)(L(0.0)) == 0);
  EXPECT(absolute(F(cbrt)(L(27.0)) - 3) < L(1e-6));
  EXPECT(F(hypot)(L(3.0), L(4.0)) == 5);
  EXPECT(F(round)(L(2.5)) == 3 && F(round)(L(-2.5)) == -3);
  EXPECT(F(trunc)(L(-2.7)) == -2);
  EXPECT(F(lround)(L(-3.5)) == -4);
  EXPECT(F(fmax)(L(1.0), L(2.0)) == 2);
  EXPECT(F(nextafter)(L(1.0), L(2.0)) > 1);

  errno = 0;
  const real pole = F(tgamma)(L(0.0));
  EXPECT(errno == EDOM);
  EXPECT(pole != pole); /* a pole error gives a NaN */
  errno = 0;
  (void)F(acosh)(L(0.5));
  EXPECT(errno == EDOM);
  errno = 0;
  /* Subnormal in the precision, with ERANGE (in double, erfc is 0 without an error from 28 on). */
  (void)F(erfc)(sizeof(real) == sizeof(float) ? L(9.5) : L(27.0));
  EXPECT(errno == ERANGE);
  errno = 0;
  (void)F(log1p)(L(1.0));
  EXPECT(errno == 0); /* never cleared or set on success */
  return expect_status();
}
