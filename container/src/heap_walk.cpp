// Chunk walks: the statistics and the heap checker.
#include "detail/heap_walk.hpp"

#include <sstream>
#include <unordered_set>

#include "detail/bins.hpp"

namespace zorvic {
namespace container {
namespace detail {

namespace {

// Calls f(chunk) for every chunk of every segment up to the top or the first fencepost.
template <class F>
void for_each_chunk(heap_state& m, F f) {
  // The first segment record is embedded in the state, so the list has a node even while its base
  // is null; both callers rule that case out by testing the top first.
  for (segment* sp = &m.segments; sp != nullptr; sp = sp->next) {
    chunk* q = align_as_chunk(sp->base);
    while (segment_holds(sp, q) && q != m.top && q->head != fencepost_head) {
      // f must leave the head intact, because the step to the next chunk depends on it. The top is
      // not passed to f, so callers account for it through top_size.
      f(q);
      q = next_chunk(q);
    }
  }
}

// Bytes before the segments' first chunks, which no chunk holds: none where a page-aligned base
// is a chunk position already (an alignment of two words), else the offset to the first one.
size_type segment_leads(heap_state& m) {
  size_type lead = 0;
  for (segment* sp = &m.segments; sp != nullptr; sp = sp->next) lead += align_offset_for_chunk(sp->base);
  return lead;
}

}  // namespace

// Starts from the footprint and takes off the top with its reserve, the free chunks, the segment
// leads and a further top_reserve per free chunk. Were top_reserve 80, a footprint of 65536 with a
// top_size of 60992, one free chunk of 256 and no leads would give 65536 - 61328 - 80 = 4128.
// Without a top the result is 0, even if direct regions make up a footprint.
size_type allocated_memory(heap_state& m) {
  if (m.top == nullptr) return 0;
  size_type nfree = 0;
  size_type sum = 0;
  for_each_chunk(m, [&](chunk* q) {
    // Tests both bits at once: a free chunk has its own in-use bit clear and its predecessor in
    // use, since two free chunks are never neighbours.
    if ((q->head & status_bits) == prev_inuse_bit) {
      ++nfree;
      sum += chunk_size(q);
    }
  });
  const size_type free_bytes = m.top_size + top_reserve + sum + segment_leads(m);
  return m.footprint.load(std::memory_order_relaxed) - free_bytes - top_reserve * nfree;
}

zorvic_cont_malloc_stats_impl malloc_stats(heap_state& m) {
  zorvic_cont_malloc_stats_impl s = {0, 0, 0};
  if (m.top == nullptr) return s;
  // Direct regions stay in this figure: the footprint includes them and the walk covers segments
  // only. Nothing extra comes off per free chunk, so the heap in allocated_memory's example gives
  // 4208 here.
  size_type used =
      m.footprint.load(std::memory_order_relaxed) - (m.top_size + top_reserve) - segment_leads(m);
  for_each_chunk(m, [&](chunk* q) {
    if (!inuse_bit_set(q)) used -= chunk_size(q);
  });
  s.peak_footprint = m.peak_footprint;
  s.footprint = m.footprint.load(std::memory_order_relaxed);
  s.used_bytes = used;
  return s;
}

namespace {

// Validates a heap by elimination. The segment walk collects every free chunk in free_, the bin
// checks strike out each one they find, and at the end only the victim may be left. A checker
// serves for one run, as free_ and error_ are not reset.
class checker {
 public:
  explicit checker(heap_state& m) : m_(m) {}

  // The order matters: the later checks look chunks up in free_, which check_segments fills. The
  // first failure ends the run, and an empty string means that the heap is consistent.
  std::string run() {
    if (m_.top == nullptr) return check_empty();
    if (!check_segments()) return error_.str();
    if (!check_top_and_victim()) return error_.str();
    if (!check_small_bins()) return error_.str();
    if (!check_tree_bins()) return error_.str();
    // The victim is known to be in free_ by now and take() refuses to remove it, so the
    // subtraction cannot wrap. With five free chunks, three of them binned and one the victim, one
    // is reported.
    const size_type left = free_.size() - (m_.victim != nullptr ? 1 : 0);
    if (left != 0) {
      error_ << left << " free chunk(s) in no bin, e.g. " << static_cast<void*>(*free_.begin());
      return error_.str();
    }
    return {};
  }

 private:
  // Returns false in every case so that a check can record its message and leave in one statement.
  bool fail(const char* what, const void* where = nullptr) {
    error_ << what;
    if (where != nullptr) error_ << " at " << where;
    return false;
  }

  std::string check_empty() {
    if (m_.small_map != 0 || m_.tree_map != 0) return "bins marked non-empty without a top";
    if (m_.victim != nullptr || m_.victim_size != 0 || m_.top_size != 0)
      return "victim or top size without a top";
    if (m_.segments.base != nullptr) return "a segment without a top";
    // A heap that has served only direct regions has no top but does have a footprint.
    if (m_.footprint.load() != m_.direct_bytes) return "footprint differs from the regions held";
    return {};
  }

  bool check_segments() {
    size_type regions = 0;
    size_type count = 0;
    for (segment* sp = &m_.segments; sp != nullptr; sp = sp->next) {
      if (++count > 1000000) return fail("segment list does not end");
      if (sp->base < m_.lowest_address) return fail("segment below lowest_address", sp->base);
      if (sp->flags != 1) return fail("segment flags", sp);
      if (sp != &m_.segments) {
        // Records other than the embedded one live in the user memory of a chunk of their own. Its
        // prev-in-use bit depends on the neighbour, so it is masked out of the comparison.
        const chunk* rc = chunk_of(sp);
        if ((rc->head | prev_inuse_bit) != segment_record_head)
          return fail("segment record outside a record chunk", sp);
      }
      regions += sp->size;
      if (!walk_segment(sp)) return false;
    }
    if (regions + m_.direct_bytes != m_.footprint.load())
      return fail("footprint differs from the regions held");
    if (m_.peak_footprint < m_.footprint.load()) return fail("peak footprint below footprint");
    return true;
  }

  // The newest segment, embedded in the state, must end at the top and an older one at fenceposts;
  // reaching the other kind of end is a failure. Free chunks are gathered on the way.
  bool walk_segment(segment* sp) {
    const bool newest = sp == &m_.segments;
    char* end = sp->base + sp->size;
    chunk* q = align_as_chunk(sp->base);
    bool prev_free = false;
    bool first = true;
    for (;;) {
      if (!segment_holds(sp, q)) return fail("walk left its segment", q);
      if (q == m_.top) {
        if (!newest) return fail("top outside the newest segment", q);
        if (prev_free) return fail("free chunk before the top", q);
        return true;
      }
      if (q->head == fencepost_head) {
        if (newest) return fail("fencepost in the newest segment", q);
        // Every word from this head to the segment's end must repeat the fencepost value.
        for (char* w = reinterpret_cast<char*>(&q->head); w + word <= end; w += word)
          if (*reinterpret_cast<size_type*>(w) != fencepost_head) return fail("broken fenceposts", w);
        return true;
      }
      if (align_offset_for_chunk(q) != 0) return fail("misaligned chunk", q);
      const size_type size = chunk_size(q);
      // A size of zero would keep the walk on the same chunk for ever, so this comes before any
      // step that uses the size.
      if (size < min_chunk || (size & align_mask) != 0) return fail("bad chunk size", q);
      if (byte_ptr(q) + size > end - word) return fail("chunk runs past its segment", q);
      if ((q->head & status_bits) == 0) return fail("direct chunk inside a segment", q);
      if (first && !prev_inuse(q)) return fail("first chunk without prev-in-use", q);
      // The bit must be the opposite of prev_free, hence equality is the error.
      if (prev_inuse(q) == prev_free) return fail("prev-in-use bit disagrees with the previous chunk", q);
      const bool is_free = !inuse_bit_set(q);
      if (is_free) {
        if (prev_free) return fail("two adjacent free chunks", q);
        if (chunk_plus(q, size)->prev_size != size) return fail("foot differs from head", q);
        // The insertion fails if the chunk was met before, as when two segments overlap.
        if (!free_.insert(q).second) return fail("chunk walked twice", q);
      }
      prev_free = is_free;
      first = false;
      q = chunk_plus(q, size);
    }
  }

  bool check_top_and_victim() {
    chunk* t = m_.top;
    if (t->head != (m_.top_size | prev_inuse_bit)) return fail("top head differs from top_size", t);
    if (chunk_plus(t, m_.top_size)->head != top_reserve) return fail("top reserve word", t);
    // The top and its reserve must fill the newest segment exactly to its end.
    if (byte_ptr(t) + m_.top_size + top_reserve != m_.segments.base + m_.segments.size)
      return fail("top does not end its segment's reserve before the end", t);
    if ((m_.victim == nullptr) != (m_.victim_size == 0)) return fail("victim and victim_size disagree");
    if (m_.victim != nullptr) {
      if (free_.count(m_.victim) == 0) return fail("victim is not a free chunk", m_.victim);
      if (chunk_size(m_.victim) != m_.victim_size) return fail("victim size", m_.victim);
    }
    return true;
  }

  // Erasing the chunk makes a second sighting fail, whether in the same list or in another bin.
  bool take(chunk* p, const char* where) {
    if (p == m_.victim) return fail("victim in a bin", p);
    if (free_.erase(p) == 0) return fail(where, p);
    return true;
  }

  bool check_small_bins() {
    for (unsigned i = 0; i < small_bin_count; ++i) {
      chunk* b = small_bin_at(m_, i);
      // An empty bin is a list head linked to itself.
      const bool non_empty = b->next_free != b;
      if (((m_.small_map & index_bit(i)) != 0) != non_empty)
        return fail("small map bit differs from its bin");
      if (non_empty && i * chunk_align < min_chunk) return fail("small bin below the minimum chunk");
      size_type count = 0;
      for (chunk* p = b->next_free; p != b; p = p->next_free) {
        if (++count > 100000000) return fail("small bin list does not end");
        if (!take(p, "small bin holds a chunk that is not free (or holds it twice)")) return false;
        if (chunk_size(p) != small_index_to_size(i)) return fail("chunk in the wrong small bin", p);
        if (p->next_free->prev_free != p || p->prev_free->next_free != p)
          return fail("broken small bin links", p);
      }
    }
    return true;
  }

  // path holds the turns taken so far, left-aligned like the key: with 32-bit sizes, child[1] at
  // depth 0 and then child[0] give 0x80000000, so the key of a chunk at depth 2 must begin with
  // bits 10. Bits below the current depth are not compared.
  bool check_tree(chunk* t, unsigned i, unsigned depth, size_type path) {
    if (depth > size_bits) return fail("trie too deep", t);
    const size_type size = chunk_size(t);
    if (!take(t, "tree holds a chunk that is not free (or holds it twice)")) return false;
    if (size < min_large_size || tree_index(size) != i || t->bin_index != i)
      return fail("chunk in the wrong tree bin", t);
    const size_type key = size << tree_key_shift(i);
    for (unsigned d = 0; d < depth; ++d)
      if (((key >> (size_bits - 1 - d)) & 1) != ((path >> (size_bits - 1 - d)) & 1))
        return fail("trie key differs from the path", t);
    size_type count = 0;
    // Chunks of equal size form a ring around t; only t is linked into the trie, so the others
    // have no parent.
    for (chunk* r = t->next_free; r != t; r = r->next_free) {
      if (++count > 100000000) return fail("ring does not end", t);
      if (r->parent != nullptr) return fail("ring member with a parent", r);
      if (chunk_size(r) != size || r->bin_index != i) return fail("ring member of another size", r);
      if (r->prev_free->next_free != r || r->next_free->prev_free != r) return fail("broken ring links", r);
      if (!take(r, "ring holds a chunk that is not free (or holds it twice)")) return false;
    }
    if (t->next_free->prev_free != t) return fail("broken ring links", t);
    for (unsigned side = 0; side < 2; ++side) {
      chunk* c = t->child[side];
      if (c == nullptr) continue;
      if (c->parent != t) return fail("child's parent link", c);
      // At the greatest depth the shift count would wrap below zero; the step is 0 instead, and
      // the recursive call then fails on its depth.
      const size_type step = depth < size_bits ? (size_type(side) << (size_bits - 1 - depth)) : 0;
      if (!check_tree(c, i, depth + 1, path | step)) return false;
    }
    return true;
  }

  bool check_tree_bins() {
    for (unsigned i = 0; i < tree_bin_count; ++i) {
      chunk* root = m_.tree_bins[i];
      if (((m_.tree_map & index_bit(i)) != 0) != (root != nullptr))
        return fail("tree map bit differs from its bin");
      if (root == nullptr) continue;
      // A root has no parent chunk, so the address of its bin slot stands in that field.
      if (root->parent != reinterpret_cast<chunk*>(&m_.tree_bins[i]))
        return fail("root's parent is not its bin slot", root);
      if (!check_tree(root, i, 0, 0)) return false;
    }
    return true;
  }

  heap_state& m_;
  std::unordered_set<chunk*> free_;
  std::ostringstream error_;
};

}  // namespace

// Takes no lock itself, and the heap must not change between the passes.
std::string check_heap(heap_state& m) { return checker(m).run(); }

}  // namespace detail
}  // namespace container
}  // namespace zorvic
