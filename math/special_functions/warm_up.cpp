// Load-time warm-up of the special functions: each library evaluates erf on every interval and
// lgamma on its three rational forms once while it is loaded, before any caller, so that nothing
// a first call could touch is still being set up. The results are discarded and errno is left as
// it was (none of these evaluations raises an error).
#include <cerrno>
#include <initializer_list>

#include "erf.hpp"
#include "gamma.hpp"

namespace {

struct special_warm_up {
  special_warm_up() noexcept {
    using namespace zorvic::math::detail;
    const int saved = errno;
    volatile double sink = 0;
    for (double z : {1e-12, 0.25, 1.25, 2.25, 4.25, 5.25}) sink = erf_core(z, false);
    for (double z : {2.5, 1.25, 1.75}) sink = lgamma_core(z, nullptr);
    static_cast<void>(sink);
    errno = saved;
  }
};

const special_warm_up at_load;

}  // namespace
