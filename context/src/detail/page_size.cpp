#include "detail/page_size.hpp"

#include "detail/once.hpp"
#include "detail/os.hpp"

namespace zorvic {
namespace context {
namespace detail {
namespace {

once_flag page_size_once;     // constant-initialised: ready before any caller runs
std::size_t page_size_value;  // written once, under page_size_once

void fetch_page_size(void*) { page_size_value = os::current.page_size(); }

}  // namespace

std::size_t cached_page_size() noexcept {
  if (page_size_once.status.load(std::memory_order_acquire) != once_completed) {
    call_once(page_size_once, &fetch_page_size, nullptr);  // fetch_page_size does not throw
  }
  return page_size_value;
}

}  // namespace detail
}  // namespace context
}  // namespace zorvic
