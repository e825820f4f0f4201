// The debug build's check on failures of the non-reporting now(): it writes the text and aborts.
// The release build has no such check.
#ifndef ZORVIC_CHRONO_SRC_DETAIL_INTERNAL_ERROR_HPP
#define ZORVIC_CHRONO_SRC_DETAIL_INTERNAL_ERROR_HPP

#include <cstdio>
#include <cstdlib>

namespace zorvic {
namespace chrono {
namespace detail {

constexpr const char* frequency_error_text = "Zorvic::Chrono - get_nanosecs_per_tic Internal Error";
constexpr const char* counter_error_text = "Zorvic::Chrono - QueryPerformanceCounter Internal Error";
constexpr const char* internal_error_text = "Zorvic::Chrono - Internal Error";

[[noreturn]] inline void internal_error(const char* text, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: Assertion failed: %s\n", file, line, text);
  std::fflush(stderr);
  std::abort();
}

}  // namespace detail
}  // namespace chrono
}  // namespace zorvic

#if defined(ZORVIC_DEBUG_BUILD)
#  define ZORVIC_CHRONO_CHECK(ok, text) \
    ((ok) ? (void)0 : ::zorvic::chrono::detail::internal_error((text), __FILE__, __LINE__))
#else
#  define ZORVIC_CHRONO_CHECK(ok, text) ((void)0)
#endif

#endif  // ZORVIC_CHRONO_SRC_DETAIL_INTERNAL_ERROR_HPP
