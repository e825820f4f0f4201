// Windows: the system starts threads of its own in any process (the loader's workers, those of
// the thread pool) and keeps no flag that tells a program it has only one, so every lock is taken.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_WIN32_SINGLE_THREADED_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_WIN32_SINGLE_THREADED_HPP

namespace zorvic {
namespace container {
namespace detail {
namespace os {

inline bool process_is_single_threaded() noexcept { return false; }

}  // namespace os
}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_WIN32_SINGLE_THREADED_HPP
