// The number of descriptors the process holds, from /proc/self/fd (the directory's own
// descriptor, open while it is read, is left out).
#ifndef ZORVIC_THREAD_TEST_FD_COUNT_HPP
#define ZORVIC_THREAD_TEST_FD_COUNT_HPP

#include <dirent.h>

#include <cstring>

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

#endif  // ZORVIC_THREAD_TEST_FD_COUNT_HPP
