// The system category: the operating system's error numbers, their texts trimmed of line ends
// and a final period, and their portable conditions.
#include <string>

#include "detail/message_trim.hpp"
#include "detail/os.hpp"
#include "detail/system_condition.hpp"
#include "zorvic/system/error_code.hpp"

namespace zorvic {
namespace system {
namespace detail {
namespace {

class system_error_category final : public error_category {
 public:
  const char* name() const noexcept override { return "system"; }

  std::string message(int ev) const override {
    std::string text;
    if (!os::current.message_text(ev, text)) return "Unknown error";
    trim_message(text);
    return text;
  }

  error_condition default_error_condition(int ev) const noexcept override {
    const condition_mapping m = map_system_error(ev);
    return m.generic ? error_condition(m.value, generic_category()) : error_condition(ev, *this);
  }
};

}  // namespace
}  // namespace detail

const error_category& system_category() noexcept {
  static const detail::system_error_category category;
  return category;
}

}  // namespace system
}  // namespace zorvic
