// POSIX (glibc): whether the process has never started a second thread.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_POSIX_SINGLE_THREADED_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_POSIX_SINGLE_THREADED_HPP

#include <sys/single_threaded.h>

namespace zorvic {
namespace container {
namespace detail {
namespace os {

// True while no thread but the calling one has ever existed in the process. The C library clears
// the flag in the thread that creates the second thread, before that thread starts, and never sets
// it again; so a true result stays true until the caller itself creates a thread. The relaxed
// load is the plain read the C library intends, without a formal race with that one write.
inline bool process_is_single_threaded() noexcept {
  return __atomic_load_n(&__libc_single_threaded, __ATOMIC_RELAXED) != 0;
}

}  // namespace os
}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_POSIX_SINGLE_THREADED_HPP
