// The size classes of small blocks: 16-byte steps up to 256 bytes, then eight classes per doubling
// (steps of an eighth of the power of two below), up to small_max. A request's block wastes at
// most 15 bytes below 256 and at most an eighth above, about what a chunk head costs elsewhere.
//
//   class   0..15   16 (c + 1)                          16, 32, ..., 256
//   class  16..23   (9 + j) 32, j = c - 16              288, 320, ..., 512
//   class  24..31   (9 + j) 64                          576, 640, ..., 1024
//   ...             (9 + j % 8) << (5 + j / 8)          every further doubling, up to small_max
// Every size is a multiple of 16 (so every block is aligned for any type), and every power of two
// up to small_max is a class of its own (the aligned requests use them).
#ifndef ZORVIC_MALLOC_SRC_SIZE_CLASSES_HPP
#define ZORVIC_MALLOC_SRC_SIZE_CLASSES_HPP

#include <cstddef>
#include <cstdint>

namespace zorvic {
namespace process_heap {

// The largest small request (measured: bench/README.md).
constexpr std::size_t small_max = 32768;
constexpr unsigned small_step_shift = 4;  // 16 bytes

constexpr std::size_t class_size_of(unsigned c) {
  return c < 16 ? std::size_t(c + 1) << small_step_shift
                : std::size_t(9 + (c - 16) % 8) << (5 + (c - 16) / 8);
}
constexpr unsigned count_classes() {
  unsigned c = 0;
  while (class_size_of(c) < small_max) ++c;
  return c + 1;
}
constexpr unsigned class_count = count_classes();
static_assert(class_size_of(class_count - 1) == small_max, "small_max is a class of its own");
static_assert(class_count < 255, "a class fits a byte, with room for `no class`");

// Class of a request, by 16-byte steps of the request (0 bytes: the first class).
struct class_table {
  std::uint8_t of_steps[(small_max >> small_step_shift) + 1];
  std::uint32_t size[class_count];
  // ceil(2^32 / (size / 16)): (steps * reciprocal) >> 32 is steps / (size / 16) exactly for every
  // offset inside a page (steps below 2^16; the error of the rounding stays below 2^-16, less than
  // the 1 / (size / 16) that a quotient's fraction keeps from the next integer).
  std::uint64_t reciprocal[class_count];
};

constexpr class_table make_class_table() {
  class_table t{};
  unsigned c = 0;
  for (std::size_t steps = 0; steps <= (small_max >> small_step_shift); ++steps) {
    while (class_size_of(c) < (steps << small_step_shift)) ++c;
    t.of_steps[steps] = static_cast<std::uint8_t>(c);
  }
  for (unsigned k = 0; k < class_count; ++k) {
    const std::uint32_t d = static_cast<std::uint32_t>(class_size_of(k) >> small_step_shift);
    t.size[k] = static_cast<std::uint32_t>(class_size_of(k));
    t.reciprocal[k] = ((std::uint64_t(1) << 32) + d - 1) / d;
  }
  return t;
}
inline constexpr class_table classes = make_class_table();

// pre: bytes <= small_max.
inline unsigned class_of(std::size_t bytes) {
  return classes.of_steps[(bytes + ((std::size_t(1) << small_step_shift) - 1)) >> small_step_shift];
}

}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_SIZE_CLASSES_HPP
