// The error policy of the mathematics libraries: errno only.
//
// Every failure is one of the kinds below. Raising one sets errno and yields the fixed value of
// its kind, which the error site returns (a site at a negative pole or limit returns the negated
// overflow value: `return -raise_overflow_error<T>(site);`). Nothing is thrown, printed or
// formatted, and errno is never cleared or set on success.
//
//   kind                         errno   value yielded
//   domain                       EDOM    quiet NaN of the result type
//   pole                         EDOM    quiet NaN of the result type (reported like domain)
//   overflow                     ERANGE  +infinity
//   underflow                    ERANGE  +0
//   denormal                     ERANGE  the subnormal value itself
//   rounding, floating result    ERANGE  largest finite value if the argument is > 0, else its
//                                        negation (also for a NaN argument)
//   rounding, integer result     ERANGE  largest value of the integer type if the argument is
//                                        > 0, else the smallest (also for a NaN argument)
//
// An error site is data: its kind, a function-name template and a message template, in which
// "%1%" stands for the type name (function) and for the offending value (message). A site with no
// message (nullptr) has the default text of its kind. The errno policy never formats the texts;
// they identify the site. Declare sites as `constexpr error_site` next to the code that raises
// them, e.g.
//   constexpr error_site cbrt_nan{error_kind::domain, "zorvic::math::cbrt<%1%>(%1%)",
//                                 "Argument to function must be finite but got %1%."};
//   if (is_nan(x)) return raise_domain_error<double>(cbrt_nan, x);
#ifndef ZORVIC_MATH_SRC_DETAIL_ERROR_POLICY_HPP
#define ZORVIC_MATH_SRC_DETAIL_ERROR_POLICY_HPP

#include <cerrno>
#include <limits>
#include <type_traits>

namespace zorvic {
namespace math {
namespace detail {

enum class error_kind { domain, pole, overflow, underflow, denormal, rounding };

struct error_site {
  error_kind kind;
  const char* function;  // e.g. "zorvic::math::round<%1%>(%1%)"
  const char* message;   // nullptr: the default text of the kind
};

// The default message of each kind.
constexpr const char* default_message(error_kind kind) noexcept {
  switch (kind) {
    case error_kind::domain:
      return "Domain Error evaluating function at %1%";
    case error_kind::pole:
      return "Evaluation of function at pole %1%";
    case error_kind::overflow:
      return "Overflow Error";
    case error_kind::underflow:
      return "Underflow Error";
    case error_kind::denormal:
      return "Denorm Error";
    case error_kind::rounding:
      return "Value %1% can not be represented in the target integer type.";
  }
  return "";
}

// The message a site stands for.
constexpr const char* message_of(const error_site& site) noexcept {
  return site.message != nullptr ? site.message : default_message(site.kind);
}

// The raising functions are kept out of line and marked cold, so the callers' common paths need
// no stack frame for the errno call.
#if defined(__GNUC__)
#  define ZORVIC_MATH_ERROR_PATH __attribute__((cold, noinline))
#else
#  define ZORVIC_MATH_ERROR_PATH
#endif

// The C library's error numbers; the policy reports exactly these.
static_assert(EDOM == 33 && ERANGE == 34, "the runtime library's EDOM and ERANGE");

// Domain error: EDOM, quiet NaN of R. `value` is the offending argument (unused by the policy).
template <class R, class A>
ZORVIC_MATH_ERROR_PATH inline R raise_domain_error(const error_site&, A) noexcept {
  errno = EDOM;
  return std::numeric_limits<R>::quiet_NaN();
}

// Pole error: reported exactly like a domain error.
template <class R, class A>
ZORVIC_MATH_ERROR_PATH inline R raise_pole_error(const error_site&, A) noexcept {
  errno = EDOM;
  return std::numeric_limits<R>::quiet_NaN();
}

// Overflow error: ERANGE, +infinity.
template <class R>
ZORVIC_MATH_ERROR_PATH inline R raise_overflow_error(const error_site&) noexcept {
  errno = ERANGE;
  return std::numeric_limits<R>::infinity();
}

// Underflow error: ERANGE, +0 (the sign of the lost value is not kept).
template <class R>
ZORVIC_MATH_ERROR_PATH inline R raise_underflow_error(const error_site&) noexcept {
  errno = ERANGE;
  return R(0);
}

// Denormal error: ERANGE, the subnormal value itself.
template <class R>
ZORVIC_MATH_ERROR_PATH inline R raise_denormal_error(const error_site&, R value) noexcept {
  errno = ERANGE;
  return value;
}

// Rounding error: ERANGE; for a floating R the largest finite value if `arg` > 0, otherwise its
// negation; for an integer R the largest value if `arg` > 0, otherwise the smallest. A NaN
// argument compares false and takes the second choice.
template <class R, class A>
ZORVIC_MATH_ERROR_PATH inline R raise_rounding_error(const error_site&, A arg) noexcept {
  errno = ERANGE;
  if constexpr (std::is_floating_point<R>::value) {
    return arg > 0 ? std::numeric_limits<R>::max() : -std::numeric_limits<R>::max();
  } else {
    return arg > 0 ? std::numeric_limits<R>::max() : std::numeric_limits<R>::min();
  }
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_ERROR_POLICY_HPP
