// The owning wrapper of one operating-system handle (on Linux a descriptor, see
// detail/posix/native_handle.hpp). A handle is valid when it is neither null nor
// invalid_handle_value() (all bits set); only valid handles are ever closed.
#ifndef ZORVIC_THREAD_DETAIL_HANDLE_MANAGER_HPP
#define ZORVIC_THREAD_DETAIL_HANDLE_MANAGER_HPP

#include <cstdint>

#include "zorvic/thread/config.hpp"
#include "zorvic/thread/detail/native_handle.hpp"
#include "zorvic/thread_exception.hpp"

namespace zorvic {
namespace detail {
namespace win32 {

using handle = void*;

// All bits set: "no handle" for the calls that take one, never closed.
inline handle invalid_handle_value() noexcept { return reinterpret_cast<handle>(~std::uintptr_t{0}); }

inline bool is_valid_handle(handle h) noexcept { return h != nullptr && h != invalid_handle_value(); }

class handle_manager {
 public:
  // Holds null.
  ZORVIC_THREAD_WRAPPERS_DECL handle_manager() noexcept;
  // Takes ownership of `h`.
  ZORVIC_THREAD_WRAPPERS_DECL explicit handle_manager(handle h) noexcept;
  // Closes the held handle if valid.
  ZORVIC_THREAD_WRAPPERS_DECL ~handle_manager();

  handle_manager(const handle_manager&) = delete;
  handle_manager& operator=(const handle_manager&) = delete;

  // Closes the held handle if it is valid, then holds `h`. Assigning the handle already held
  // changes nothing (closing it first would leave the wrapper owning a closed handle).
  ZORVIC_THREAD_WRAPPERS_DECL handle_manager& operator=(handle h) noexcept;

  // The held handle.
  ZORVIC_THREAD_WRAPPERS_DECL operator handle() const noexcept;
  // True when the held handle is null (all bits set counts as held).
  ZORVIC_THREAD_WRAPPERS_DECL bool operator!() const noexcept;

  // Returns the held handle and holds null; nothing is closed.
  ZORVIC_THREAD_WRAPPERS_DECL handle release() noexcept;

  // A second handle of the same object, owned by the caller (on Linux a new descriptor, close on
  // exec). Throws thread_resource_error (11) when the system cannot make one.
  ZORVIC_THREAD_WRAPPERS_DECL handle duplicate() const;

  // Exchanges the held handles.
  ZORVIC_THREAD_WRAPPERS_DECL void swap(handle_manager& other) noexcept;

 private:
  // Closes the held handle if it is valid (the destructor's body).
  ZORVIC_THREAD_WRAPPERS_DECL void cleanup() noexcept;

  handle handle_;
};

}  // namespace win32
}  // namespace detail
}  // namespace zorvic

#endif  // ZORVIC_THREAD_DETAIL_HANDLE_MANAGER_HPP
