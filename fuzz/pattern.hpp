// The contents the memory targets write into every block they own, to find a block that was
// overwritten, moved wrongly or lost its bytes in a resize. Byte i of a block with tag t is byte
// (t * 4099 + i) mod 65536 of a fixed random table, so that a whole block is written and checked
// with memcpy and memcmp (a byte loop under the sanitizers is what slowed long runs down).
#ifndef ZORVIC_FUZZ_PATTERN_HPP
#define ZORVIC_FUZZ_PATTERN_HPP

#include <cstddef>
#include <cstring>
#include <random>

namespace zorvic_fuzz {

class pattern {
 public:
  static constexpr std::size_t period = 65536;

  // Writes bytes [from, to) of the block at p.
  static void fill(char* p, std::size_t from, std::size_t to, unsigned tag) {
    for (std::size_t i = from; i < to;) {
      const std::size_t at = position(tag, i);
      const std::size_t n = run(at, to - i);
      std::memcpy(p + i, table() + at, n);
      i += n;
    }
  }

  // The first byte in [from, to) of the block at p that differs, or `to` when none does.
  static std::size_t first_difference(const char* p, std::size_t from, std::size_t to, unsigned tag) {
    for (std::size_t i = from; i < to;) {
      const std::size_t at = position(tag, i);
      const std::size_t n = run(at, to - i);
      if (std::memcmp(p + i, table() + at, n) != 0) {
        for (std::size_t k = 0;; ++k)
          if (p[i + k] != table()[at + k]) return i + k;
      }
      i += n;
    }
    return to;
  }

 private:
  static std::size_t position(unsigned tag, std::size_t i) { return (tag * 4099u + i) % period; }
  static std::size_t run(std::size_t at, std::size_t left) { return left < period - at ? left : period - at; }
  static const char* table() {
    static const struct random_table {
      char bytes[period];
      random_table() {
        std::mt19937 rng(2027);
        for (char& b : bytes) b = static_cast<char>(rng());
      }
    } t;
    return t.bytes;
  }
};

// Contents are checked incrementally: each call checks the block after `cursor` in a map of live
// blocks by address (the first one after the last), so that every block is checked now and then
// at the cost of one block a step.
template <class Map, class Check>
void check_in_turn(const Map& live, char*& cursor, Check check) {
  if (live.empty()) return;
  auto it = live.upper_bound(cursor);
  if (it == live.end()) it = live.begin();
  check(it->first, it->second);
  cursor = it->first;
}

}  // namespace zorvic_fuzz

#endif  // ZORVIC_FUZZ_PATTERN_HPP
