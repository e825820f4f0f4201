// The free structures: small bins (LIFO lists per size class) and tree bins (bitwise tries of
// free chunks of min_large_size bytes and more), with their index arithmetic.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_BINS_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_BINS_HPP

#include "detail/asan.hpp"
#include "detail/heap_state.hpp"

namespace zorvic {
namespace container {
namespace detail {

inline bool is_small(size_type s) { return (s >> small_bin_shift) < small_bin_count; }
inline unsigned small_index(size_type s) { return static_cast<unsigned>(s >> small_bin_shift); }
inline size_type small_index_to_size(unsigned i) { return size_type(i) << small_bin_shift; }
inline std::uint32_t index_bit(unsigned i) { return std::uint32_t(1) << i; }
// Bits of the bins above the one of `bit`.
inline std::uint32_t bits_above(std::uint32_t bit) { return (bit << 1) | (0u - (bit << 1)); }
inline unsigned lowest_bit_index(std::uint32_t x) { return static_cast<unsigned>(__builtin_ctz(x)); }

// The pseudo-chunk of small bin i: only its two link words (small_bins[2i+2], [2i+3]) are used.
inline chunk* small_bin_at(heap_state& m, unsigned i) {
  return reinterpret_cast<chunk*>(&m.small_bins[2 * i]);
}

// Tree bin of size s: x = s / min_large_size; 0 for x = 0, 31 above 0xFFFF, else 2k + the bit
// below the leading one, k = position of the leading bit of x. Bin 2k holds [1, 1.5) x 2^k x
// min_large_size, bin 2k+1 holds [1.5, 2) x 2^k x min_large_size.
inline unsigned tree_index(size_type s) {
  const size_type x = s >> tree_bin_shift;
  if (x == 0) return 0;
  if (x > 0xFFFF) return tree_bin_count - 1;
  const unsigned k = 31u - static_cast<unsigned>(__builtin_clz(static_cast<unsigned>(x)));
  return (k << 1) + static_cast<unsigned>((s >> (k + (tree_bin_shift - 1))) & 1);
}
// The key of a size inside bin i: the bits below the bin's two leading bits, moved to the top.
inline unsigned tree_key_shift(unsigned i) {
  return i == tree_bin_count - 1 ? 0u
                                 : static_cast<unsigned>(size_bits - 1 - ((i >> 1) + tree_bin_shift - 2));
}
inline unsigned key_bit(size_type key) { return static_cast<unsigned>(key >> (size_bits - 1)) & 1u; }
inline chunk* leftmost_child(const chunk* t) { return t->child[0] != nullptr ? t->child[0] : t->child[1]; }

// --- small bins ---

inline void insert_small(heap_state& m, chunk* p, size_type s) {
  poison_free_payload(p, s);
  const unsigned i = small_index(s);
  chunk* b = small_bin_at(m, i);
  chunk* f = b;
  if ((m.small_map & index_bit(i)) == 0) {
    m.small_map |= index_bit(i);
  } else {
    f = b->next_free;
    if (!ok_address(m, f)) corrupt_heap();
  }
  b->next_free = p;
  f->prev_free = p;
  p->next_free = f;
  p->prev_free = b;
}

inline void unlink_small(heap_state& m, chunk* p, size_type s) {
  chunk* f = p->next_free;
  chunk* b = p->prev_free;
  const unsigned i = small_index(s);
  chunk* bin = small_bin_at(m, i);
  if (!(f == bin || (ok_address(m, f) && f->prev_free == p))) corrupt_heap();
  if (!(b == bin || (ok_address(m, b) && b->next_free == p))) corrupt_heap();
  if (f == b) m.small_map &= ~index_bit(i);
  f->prev_free = b;
  b->next_free = f;
}

// Unlinks p, the first chunk of bin i.
inline void unlink_first_small(heap_state& m, chunk* bin, chunk* p, unsigned i) {
  chunk* f = p->next_free;
  if (!(f == bin || (ok_address(m, f) && f->prev_free == p))) corrupt_heap();
  if (p->prev_free != bin) corrupt_heap();
  if (f == bin) m.small_map &= ~index_bit(i);
  bin->next_free = f;
  f->prev_free = bin;
}

// --- tree bins ---

// The tree-bin operations are kept out of the inline hot paths.
[[gnu::noinline]] inline void insert_large(heap_state& m, chunk* x, size_type s) {
  poison_free_payload(x, s);
  const unsigned i = tree_index(s);
  chunk** h = &m.tree_bins[i];
  x->bin_index = i;
  x->child[0] = x->child[1] = nullptr;
  if ((m.tree_map & index_bit(i)) == 0) {
    m.tree_map |= index_bit(i);
    *h = x;
    x->parent = reinterpret_cast<chunk*>(h);
    x->next_free = x->prev_free = x;
    return;
  }
  chunk* t = *h;
  size_type key = s << tree_key_shift(i);
  for (;;) {
    if (chunk_size(t) != s) {
      chunk** c = &t->child[key_bit(key)];
      key <<= 1;
      if (*c != nullptr) {
        t = *c;
      } else {
        if (!ok_address(m, c)) corrupt_heap();
        *c = x;
        x->parent = t;
        x->next_free = x->prev_free = x;
        return;
      }
    } else {
      // Equal size: join the ring right after the node.
      chunk* f = t->next_free;
      if (!ok_address(m, t) || !ok_address(m, f)) corrupt_heap();
      t->next_free = x;
      f->prev_free = x;
      x->next_free = f;
      x->prev_free = t;
      x->parent = nullptr;
      return;
    }
  }
}

[[gnu::noinline]] inline void unlink_large(heap_state& m, chunk* x) {
  chunk* xp = x->parent;
  chunk* r;
  if (x->prev_free != x) {
    // A ring member goes; its predecessor replaces it in the trie if it was the node.
    chunk* f = x->next_free;
    r = x->prev_free;
    if (!(ok_address(m, f) && f->prev_free == x && ok_address(m, r) && r->next_free == x)) corrupt_heap();
    f->prev_free = r;
    r->next_free = f;
  } else {
    // The replacement is the rightmost-first leaf below x.
    chunk** rp = &x->child[1];
    r = *rp;
    if (r == nullptr) {
      rp = &x->child[0];
      r = *rp;
    }
    if (r != nullptr) {
      for (;;) {
        chunk** cp = &r->child[1];
        if (*cp == nullptr) cp = &r->child[0];
        if (*cp == nullptr) break;
        rp = cp;
        r = *cp;
      }
      if (!ok_address(m, rp)) corrupt_heap();
      *rp = nullptr;
    }
  }
  if (xp == nullptr) return;  // a ring member that was not the node
  if (x->bin_index >= tree_bin_count) corrupt_heap();
  chunk** h = &m.tree_bins[x->bin_index];
  if (x == *h) {
    *h = r;
    if (r == nullptr) m.tree_map &= ~index_bit(static_cast<unsigned>(x->bin_index));
  } else {
    if (!ok_address(m, xp)) corrupt_heap();
    if (xp->child[0] == x)
      xp->child[0] = r;
    else if (xp->child[1] == x)
      xp->child[1] = r;
    else
      corrupt_heap();
  }
  if (r == nullptr) return;
  if (!ok_address(m, r)) corrupt_heap();
  r->parent = xp;
  for (unsigned side = 0; side < 2; ++side) {
    chunk* c = x->child[side];
    if (c != nullptr) {
      if (!ok_address(m, c)) corrupt_heap();
      r->child[side] = c;
      c->parent = r;
    }
  }
}

inline void insert_chunk(heap_state& m, chunk* p, size_type s) {
  if (is_small(s))
    insert_small(m, p, s);
  else
    insert_large(m, p, s);
}
inline void unlink_chunk(heap_state& m, chunk* p, size_type s) {
  if (__builtin_expect(is_small(s), 1))
    unlink_small(m, p, s);
  else
    unlink_large(m, p);
}

// The remainder of a small-request split becomes the victim; the old one goes to its bin.
inline void replace_victim(heap_state& m, chunk* p, size_type s) {
  if (m.victim_size != 0) insert_small(m, m.victim, m.victim_size);
  m.victim_size = s;
  m.victim = p;
  poison_free_payload(p, s);
}

}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_BINS_HPP
