// What the process holds of the system's handles, for tests that check that nothing leaks one.
// Linux: the number of descriptors, from /proc/self/fd (the directory's own descriptor, open
// while it is read, is left out). Windows: a census of the kernel handles (handle_census.hpp),
// equal before and after exactly when nothing was left open.
#ifndef ZORVIC_THREAD_TEST_FD_COUNT_HPP
#define ZORVIC_THREAD_TEST_FD_COUNT_HPP

#if defined(_WIN32)
#  include "handle_census.hpp"

inline zorvic_test::handle_census open_descriptor_count() { return zorvic_test::handle_census::take(); }

#else
#  include <dirent.h>

#  include <cstring>

inline int open_descriptor_count() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;
}

#endif
#endif  // ZORVIC_THREAD_TEST_FD_COUNT_HPP
