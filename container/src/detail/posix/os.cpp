// POSIX: anonymous private mappings; any page-aligned part of one can be given back.
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "detail/heap_constants.hpp"
#include "detail/os.hpp"

namespace zorvic {
namespace container {
namespace detail {
namespace os {

// Mappings have no top-down hint worth giving: the kernel already places them downwards.
void* map_region(std::size_t size, placement) noexcept {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool unmap_region(void* address, std::size_t size) noexcept { return ::munmap(address, size) == 0; }

std::size_t page_size() noexcept {
  const long n = ::sysconf(_SC_PAGESIZE);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Mappings start at any page; the heap still asks in units of 64 KiB, as on Windows.
std::size_t granularity() noexcept { return default_granularity; }

void sleep_ms(unsigned milliseconds) noexcept {
  struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  // Sleep out the whole interval even when a signal interrupts it.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

unsigned long tick_count() noexcept {
  struct timespec now = {0, 0};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<unsigned long>(now.tv_sec) * 1000UL + static_cast<unsigned long>(now.tv_nsec / 1000000L);
}

void on_fork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept {
  ::pthread_atfork(prepare, parent, child);
}

calls current = {&map_region, &unmap_region, &page_size, &granularity, &sleep_ms, &tick_count};

}  // namespace os
}  // namespace detail
}  // namespace container
}  // namespace zorvic
