// Windows: regions from VirtualAlloc, reserved and committed at once; a range is given back only
// as whole regions, each checked with VirtualQuery before VirtualFree releases it.
#include <windows.h>

#include "detail/os.hpp"

namespace zorvic {
namespace container {
namespace detail {
namespace os {

namespace {
SYSTEM_INFO system_info() noexcept {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info;
}
}  // namespace

void* map_region(std::size_t size, placement where) noexcept {
  const DWORD type = MEM_RESERVE | MEM_COMMIT | (where == placement::top_down ? MEM_TOP_DOWN : 0);
  return ::VirtualAlloc(nullptr, size, type, PAGE_READWRITE);
}

// Region by region from the start: each must begin exactly at the address (its own allocation),
// be committed and fit in what is left. The first refusal stops the walk; regions released
// before it stay released.
bool unmap_region(void* address, std::size_t size) noexcept {
  char* at = static_cast<char*>(address);
  while (size > 0) {
    MEMORY_BASIC_INFORMATION info;
    if (::VirtualQuery(at, &info, sizeof info) == 0) return false;
    if (info.BaseAddress != at || info.AllocationBase != at || info.State != MEM_COMMIT ||
        info.RegionSize > size)
      return false;
    if (!::VirtualFree(at, 0, MEM_RELEASE)) return false;
    at += info.RegionSize;
    size -= info.RegionSize;
  }
  return true;
}

std::size_t page_size() noexcept { return system_info().dwPageSize; }

std::size_t granularity() noexcept { return system_info().dwAllocationGranularity; }

void sleep_ms(unsigned milliseconds) noexcept { ::SleepEx(milliseconds, FALSE); }

unsigned long tick_count() noexcept { return ::GetTickCount(); }

// Windows has no fork: nothing ever runs these.
void on_fork(void (*)(), void (*)(), void (*)()) noexcept {}

calls current = {&map_region, &unmap_region, &page_size, &granularity, &sleep_ms, &tick_count};

}  // namespace os
}  // namespace detail
}  // namespace container
}  // namespace zorvic
