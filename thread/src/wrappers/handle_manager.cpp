/*
 * Keeps one system handle and closes it through the call table current_handle_calls. The
 * destructor and assignment both go through cleanup(), while release() and swap() move ownership
 * without a close. duplicate() hands its caller a second handle to own.
 */
#include "zorvic/thread/detail/handle_manager.hpp"

#include <utility>

#include "detail/handle_os.hpp"
#include "zorvic/thread_exception.hpp"

namespace zorvic {
namespace detail {
namespace win32 {

handle_manager::handle_manager() noexcept : handle_(nullptr) {}

handle_manager::handle_manager(handle h) noexcept : handle_(h) {}

handle_manager::~handle_manager() { cleanup(); }

// Leaves handle_ as it was, so a caller other than the destructor must overwrite it at once, or
// the same handle would be closed twice.
void handle_manager::cleanup() noexcept {
  if (is_valid_handle(handle_)) thread_os::current_handle_calls.close_handle(handle_);
}

handle_manager& handle_manager::operator=(handle h) noexcept {
  // Without this return, cleanup() would close h and the wrapper would then hold a closed handle.
  if (h == handle_) return *this;
  cleanup();
  handle_ = h;
  return *this;
}

handle_manager::operator handle() const noexcept { return handle_; }

bool handle_manager::operator!() const noexcept { return handle_ == nullptr; }

handle handle_manager::release() noexcept { return std::exchange(handle_, nullptr); }

handle handle_manager::duplicate() const {
  handle copy = thread_os::current_handle_calls.duplicate_handle(handle_);
  if (copy == nullptr) throw thread_resource_error();
  return copy;
}

void handle_manager::swap(handle_manager& other) noexcept {
  if (this != &other) std::swap(handle_, other.handle_);
}

}  // namespace win32
}  // namespace detail
}  // namespace zorvic
