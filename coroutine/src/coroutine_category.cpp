/*
 * Supplies the error category that turns coroutine_errc values into text, shared by all callers
 * through coroutine_category().
 */
#include <string>

#include "zorvic/coroutine/coroutine_error.hpp"

namespace zorvic {
namespace coroutines {
namespace {

class coroutine_error_category final : public system::error_category {
 public:
  const char* name() const noexcept override { return "coroutine"; }
  std::string message(int ev) const override {
    if (ev == static_cast<int>(coroutine_errc::no_data)) {
      return "Operation not permitted because coroutine has no valid result.";
    }
    return "unspecified coroutine_errc value\n";
  }
};

}  // namespace

const system::error_category& coroutine_category() noexcept {
  // Built on the first call, even when threads race for it; later calls return the same object.
  static const coroutine_error_category category;
  return category;
}

}  // namespace coroutines
}  // namespace zorvic
