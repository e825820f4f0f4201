// Scoped replacements of the thread handles' OS seams for white-box tests; the real calls come
// back when the scope ends.
#ifndef ZORVIC_THREAD_TEST_SEAM_HPP
#define ZORVIC_THREAD_TEST_SEAM_HPP

#include "detail/handle_os.hpp"
#include "detail/thread_os.hpp"

namespace seam {

namespace os = zorvic::detail::thread_os;

struct restore_calls {
  const os::handle_calls handles = os::current_handle_calls;
  const os::thread_calls threads = os::current_thread_calls;
  ~restore_calls() {
    os::current_handle_calls = handles;
    os::current_thread_calls = threads;
  }
};

}  // namespace seam

#endif  // ZORVIC_THREAD_TEST_SEAM_HPP
