// Regions of their own (blocks from the direct threshold up) that were released, kept for the
// next such request instead of going back to the system at once: a program that allocates and
// releases blocks of megabytes in turn would otherwise fault in fresh zeroed pages for every one.
// A request takes the smallest kept region that holds it (the rest stays kept when it is a region
// large enough to serve one more, else it goes back), or, when none does, the largest, resized
// in place or moved by the system (its pages stay, the new ones are fresh).
//
// Giving back (a size rule): the cache keeps at most direct_cache_slots regions and at most as
// many bytes as the regions of their own in use hold, but never less than direct_cache_floor nor
// more than direct_cache_ceiling; a region that would pass a bound sends the oldest ones back
// first, and a region larger than the bound goes back at once. (A program done with its large
// blocks keeps up to the floor, or what it held at the last release.) Blocks of 5 to 25 MB
// replaced in a loop on 4 threads: 16 regions and half the bytes in use cost 0.69 s, 32 regions
// and all of them 0.56 s, for 4 % more peak memory; with 4 and 8 threads (1.2 and 2.4 GB in
// use), a ceiling of 1 GiB and 32 regions sent 495 regions back in 1200 requests on 4 threads,
// each a system call that stops every processor the process runs on: 4 GiB and 64 regions send
// 259, with 30 % fewer page faults, for 5 % more peak memory.
#ifndef ZORVIC_MALLOC_SRC_DIRECT_CACHE_HPP
#define ZORVIC_MALLOC_SRC_DIRECT_CACHE_HPP

#include <cstddef>

namespace zorvic {
namespace process_heap {

constexpr std::size_t direct_cache_floor = (sizeof(void*) == 8 ? std::size_t(64) : std::size_t(16)) << 20;
constexpr std::size_t direct_cache_ceiling = (sizeof(void*) == 8 ? std::size_t(4096) : std::size_t(256))
                                             << 20;
constexpr unsigned direct_cache_slots = 64;

// What the calling thread's last region taken from the cache holds of its former contents: the
// bytes from `base` up to base + dirty (calloc clears them; what lies beyond is the system's
// zeros).
struct reused_region {
  char* base;
  std::size_t dirty;
};
extern __thread reused_region last_reused __attribute__((tls_model("initial-exec")));

// pre: size is a multiple of the page size, at least the direct threshold.
// post: a region of exactly `size` bytes of read-write memory (last_reused tells what it held),
//       or null when the cache has none (nothing changed but last_reused, cleared).
void* direct_cache_take(std::size_t size);
// A region of `size` bytes mapped for a block of its own from the system (the cache had none).
void direct_cache_mapped(std::size_t size);
// pre: [base, base + size) is a whole region mapped for a block of its own, no longer in use.
// post: true and the cache keeps it; false and the caller gives it back (either way it no longer
//       counts as in use).
bool direct_cache_put(void* base, std::size_t size);

// Bytes and regions kept now.
std::size_t direct_cache_bytes();
unsigned direct_cache_regions();
// Every region goes back to the system.
void direct_cache_clear();

// Fork: the cache's lock is held across it.
void lock_direct_cache();
void unlock_direct_cache();

}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_DIRECT_CACHE_HPP
