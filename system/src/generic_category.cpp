// The generic category: errno values of the runtime library, messages from strerror.
#include <cstring>
#include <string>

#include "zorvic/system/error_code.hpp"

namespace zorvic {
namespace system {
namespace detail {
namespace {

class generic_error_category final : public error_category {
 public:
  const char* name() const noexcept override { return "generic"; }
  std::string message(int ev) const override {
    // One process-wide fallback, made on first use and destroyed at unload.
    static const std::string unknown("Unknown error");
    const char* text = std::strerror(ev);
    return text != nullptr ? std::string(text) : unknown;
  }
};

}  // namespace
}  // namespace detail

const error_category& generic_category() noexcept {
  static const detail::generic_error_category category;
  return category;
}

}  // namespace system
}  // namespace zorvic
