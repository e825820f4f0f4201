#include "heap_test_support.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <unistd.h>
#endif

#include "zorvic/config.hpp"
#if defined(ZORVIC_HAS_ASAN)
#  include <sanitizer/asan_interface.h>
#endif

namespace zorvic_test {

private_heap::private_heap() : state_(new heap_state) {
  ensure_initialised();
  state_->state_flags = use_direct_flag | use_lock_flag;
}

private_heap::~private_heap() {
  // Records of older segments live inside the segments: read each before its region goes.
  std::vector<std::pair<char*, std::size_t>> regions;
  for (segment* sp = &state_->segments; sp != nullptr && sp->base != nullptr; sp = sp->next)
    regions.emplace_back(sp->base, sp->size);
  for (auto& r : regions) release_region(r.first, r.second);
}

void* private_heap::malloc(size_type n) {
  void* p = heap_malloc(*state_, n);
  EXPECT_HEAP_OK(*state_);
  return p;
}

void private_heap::free(void* p) {
  heap_free(*state_, p);
  EXPECT_HEAP_OK(*state_);
}

scripted_system* scripted_system::active_ = nullptr;

scripted_system::scripted_system(placement how) : saved_(os::current), how_(how) {
  arena_size_ = std::size_t(256) << 20;
#if defined(_WIN32)
  void* a = ::VirtualAlloc(nullptr, arena_size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  EXPECT_NE(a, nullptr);
#else
  void* a = ::mmap(nullptr, arena_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  EXPECT_NE(a, MAP_FAILED);
#endif
  arena_ = static_cast<char*>(a);
  up_ = arena_ + arena_size_ / 4;
  down_ = up_;
  active_ = this;
  os::current.map_region = &scripted_system::map;
  os::current.unmap_region = &scripted_system::unmap;
}

scripted_system::~scripted_system() {
  os::current = saved_;
  active_ = nullptr;
#if defined(ZORVIC_HAS_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(arena_, arena_size_);  // free chunks of heaps that lived here
#endif
#if defined(_WIN32)
  ::VirtualFree(arena_, 0, MEM_RELEASE);
#else
  ::munmap(arena_, arena_size_);
#endif
}

void* scripted_system::map(std::size_t size, os::placement) noexcept {
  scripted_system& s = *active_;
  char* p = nullptr;
  if (s.refuse_maps_ > 0) {
    --s.refuse_maps_;
    return nullptr;
  }
  // Room is counted in offsets inside the arena: pointer sums past its end could wrap round the
  // address space on i386 and slip under a comparison with the end.
  const std::size_t below = static_cast<std::size_t>(s.down_ - s.arena_);
  const std::size_t above = s.arena_size_ - static_cast<std::size_t>(s.up_ - s.arena_);
  const std::size_t gap = std::size_t(1) << 20;
  switch (s.how_) {
    case placement::ascending:
      if (size > above) return nullptr;  // the arena is full
      p = s.up_;
      s.up_ += size;
      break;
    case placement::descending:
      if (size > below) return nullptr;
      s.down_ -= size;
      p = s.down_;
      break;
    case placement::gaps:
      if (gap > above || size > above - gap) return nullptr;
      p = s.up_ + gap;
      s.up_ = p + size;
      break;
    case placement::refuse:
      return nullptr;
  }
  s.mapped_.emplace_back(p, size);
  return p;
}

bool scripted_system::unmap(void* address, std::size_t size) noexcept {
  scripted_system& s = *active_;
  if (s.refuse_unmap_) return false;
  s.unmapped_.emplace_back(static_cast<char*>(address), size);
  return true;
}

guarded_system::guarded_system() : saved_(os::current) { os::current.map_region = &guarded_system::map; }

guarded_system::~guarded_system() { os::current = saved_; }

#if defined(_WIN32)
// The guard is an allocation of its own, just below the region, so that the region stays one
// that VirtualFree can give back whole (the guard's 64 KiB of addresses stay taken).
void* guarded_system::map(std::size_t size, os::placement) noexcept {
  const std::size_t unit = os::granularity();
  char* room = static_cast<char*>(::VirtualAlloc(nullptr, size + unit, MEM_RESERVE, PAGE_NOACCESS));
  if (room == nullptr) return nullptr;
  ::VirtualFree(room, 0, MEM_RELEASE);
  if (::VirtualAlloc(room, unit, MEM_RESERVE, PAGE_NOACCESS) == nullptr) return nullptr;
  return ::VirtualAlloc(room + unit, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}
#else
void* guarded_system::map(std::size_t size, os::placement) noexcept {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* a = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (a == MAP_FAILED) return nullptr;
  ::mprotect(a, page, PROT_NONE);
  return static_cast<char*>(a) + page;
}
#endif

}  // namespace zorvic_test
