// The page size as the system tells it, for the stack traits' tests of both libraries.
#ifndef ZORVIC_CONTEXT_TEST_SYSTEM_PAGE_SIZE_HPP
#define ZORVIC_CONTEXT_TEST_SYSTEM_PAGE_SIZE_HPP

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <unistd.h>
#endif

#include <cstddef>

inline std::size_t system_page_size() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

#endif  // ZORVIC_CONTEXT_TEST_SYSTEM_PAGE_SIZE_HPP
