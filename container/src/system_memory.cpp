// The heap's boundary to the system: segments, direct chunks, trimming.
#include "detail/asan.hpp"
#include "detail/bins.hpp"
#include "detail/heap_state.hpp"
#include "detail/os.hpp"

namespace zorvic {
namespace container {
namespace detail {

namespace {

void add_footprint(heap_state& m, size_type size) {
  const size_type f = m.footprint.load(std::memory_order_relaxed) + size;
  m.footprint.store(f, std::memory_order_relaxed);
  if (f > m.peak_footprint) m.peak_footprint = f;
}
void sub_footprint(heap_state& m, size_type size) {
  m.footprint.store(m.footprint.load(std::memory_order_relaxed) - size, std::memory_order_relaxed);
}

// Rounds up to the granularity; the result is <= s when the sum wrapped.
size_type granularity_align(size_type s) {
  const size_type unit = param(params.granularity);
  return (s + (unit - 1)) & ~(unit - 1);
}

void lower_lowest_address(heap_state& m, char* base) {
  if (m.lowest_address == nullptr || base < m.lowest_address) m.lowest_address = base;
}

void init_bins(heap_state& m) {
  for (unsigned i = 0; i < small_bin_count; ++i) {
    chunk* b = small_bin_at(m, i);
    b->next_free = b->prev_free = b;
  }
}

// True when some segment record lives inside s.
bool has_segment_link(heap_state& m, const segment* s) {
  for (segment* sp = &m.segments; sp != nullptr; sp = sp->next)
    if (segment_holds(s, sp)) return true;
  return false;
}

}  // namespace

segment* segment_holding(heap_state& m, const void* address) {
  for (segment* sp = &m.segments; sp != nullptr; sp = sp->next)
    if (segment_holds(sp, address)) return sp;
  return nullptr;
}

void remake_top(heap_state& m, chunk* p, size_type size) {
  const size_type offset = align_offset_for_chunk(p);
  p = chunk_plus(p, offset);
  size -= offset;
  m.top = p;
  m.top_size = size;
  // The top's tags may fall where merged free chunks left poisoned payload.
  make_addressable(p, 2 * word);
  make_addressable(byte_ptr(p) + size, 2 * word);
  p->head = size | prev_inuse_bit;
  chunk_plus(p, size)->head = top_reserve;
  m.trim_trigger = param(params.trim_threshold);
}

// What the system takes back is its own rule (os::unmap_region: Linux any page range, Windows
// only whole regions, each obtained by its own call); an empty range succeeds.
bool release_region(char* address, size_type size) {
  if (size == 0) return true;
  make_addressable(address, size);  // the addresses may be mapped again, for anyone
  return os::current.unmap_region(address, size);
}

// Linux unmaps whatever page range it is given, where a system that queries its regions first
// would refuse a range that is no region. So a chunk taken for a direct one must show the layout
// direct_alloc gave it before its pages go back (an aligned allocation may have moved the chunk's
// start inside its region): a page-aligned region start, a whole number of pages counted among
// the direct bytes, and the fencepost and zero words at its end. Anything else is a foreign pointer and ends
// the process.
bool release_direct_chunk(heap_state& m, chunk* p) {
  const size_type prevsize = p->prev_size;
  const size_type size = chunk_size(p);
  const size_type length = prevsize + size + direct_foot;
  const size_type page = param(params.page_size);
  const size_type base = reinterpret_cast<size_type>(byte_ptr(p) - prevsize);
  if ((base & (page - 1)) != 0 || (length & (page - 1)) != 0 || length < size || length > m.direct_bytes ||
      chunk_plus(p, size)->head != fencepost_head || chunk_plus(p, size + word)->head != 0)
    corrupt_heap();
  if (!release_region(byte_ptr(p) - prevsize, length)) return false;
  sub_footprint(m, length);
  m.direct_bytes -= length;
  return true;
}

void* direct_alloc(heap_state& m, size_type nb) {
  const size_type size = granularity_align(nb + direct_pad);
  if (size <= nb) return nullptr;
  char* region = static_cast<char*>(os::current.map_region(size, os::placement::top_down));
  if (region == nullptr) return nullptr;
  const size_type offset = align_offset_for_chunk(region);
  const size_type psize = size - offset - direct_foot;
  chunk* p = chunk_at(region + offset);
  p->prev_size = offset;
  p->head = psize;  // both status bits clear
  chunk_plus(p, psize)->head = fencepost_head;
  chunk_plus(p, psize + word)->head = 0;
  lower_lowest_address(m, region);
  add_footprint(m, size);
  m.direct_bytes += size;
  return user_pointer(p);
}

// Such a chunk is never moved or remapped: it serves a large chunk size it still holds without
// wasting more than two granularity units.
chunk* direct_keep_check(chunk* p, size_type nb) {
  nb &= ~align_mask;
  const size_type size = chunk_size(p);
  const size_type keep_overhead = direct_overhead - chunk_overhead;  // its usable size is size - 2 words
  if (nb >= min_large_size && size >= nb && size - nb >= keep_overhead &&
      size - nb <= 2 * param(params.granularity))
    return p;
  return nullptr;
}

void* extend_segment_down(heap_state& m, char* new_base, char* old_base, size_type nb) {
  chunk* p = align_as_chunk(new_base);
  chunk* oldfirst = align_as_chunk(old_base);
  const size_type psize = static_cast<size_type>(byte_ptr(oldfirst) - byte_ptr(p));
  chunk* q = chunk_plus(p, nb);
  size_type qsize = psize - nb;
  set_size_and_prev_inuse_of_inuse(p, nb);
  if (oldfirst == m.top) {
    const size_type tsize = m.top_size += qsize;
    m.top = q;
    q->head = tsize | prev_inuse_bit;
  } else if (oldfirst == m.victim) {
    const size_type dsize = m.victim_size += qsize;
    m.victim = q;
    set_size_and_prev_inuse_of_free(q, dsize);
  } else {
    if (!inuse_bit_set(oldfirst)) {
      const size_type nsize = chunk_size(oldfirst);
      unlink_chunk(m, oldfirst, nsize);
      oldfirst = chunk_plus(oldfirst, nsize);
      qsize += nsize;
    }
    set_free_with_prev_inuse(q, qsize, oldfirst);
    insert_chunk(m, q, qsize);
  }
  return user_pointer(p);
}

void link_new_segment(heap_state& m, char* base, size_type size) {
  char* old_top = byte_ptr(m.top);
  segment* oldsp = segment_holding(m, old_top);
  if (oldsp == nullptr) corrupt_heap();
  char* old_end = oldsp->base + oldsp->size;
  char* raw = old_end - record_back;
  char* aligned = raw + align_offset_for_chunk(raw);
  char* c = aligned < old_top + min_chunk ? old_top : aligned;
  chunk* sp = chunk_at(c);
  segment* record = static_cast<segment*>(user_pointer(sp));
  make_addressable(c, static_cast<size_type>(old_end - c));

  remake_top(m, chunk_at(base), size - top_reserve);

  set_size_and_prev_inuse_of_inuse(sp, segment_record_chunk);
  *record = m.segments;
  m.segments = segment{base, size, record, 1};

  // Fenceposts in every word from the head position after the record chunk to the segment end.
  chunk* p = chunk_plus(sp, segment_record_chunk);
  for (;;) {
    chunk* nextp = chunk_plus(p, word);
    p->head = fencepost_head;
    if (reinterpret_cast<char*>(&nextp->head) < old_end)
      p = nextp;
    else
      break;
  }

  if (c != old_top) {
    chunk* q = chunk_at(old_top);
    const size_type psize = static_cast<size_type>(c - old_top);
    sp->head &= ~prev_inuse_bit;
    q->head = psize | prev_inuse_bit;
    sp->prev_size = psize;
    insert_chunk(m, q, psize);
  }
}

void* grow_heap(heap_state& m, size_type nb) {
  ensure_initialised();
  if ((m.state_flags.load(std::memory_order_relaxed) & use_direct_flag) != 0 &&
      nb >= param(params.direct_threshold) && m.top_size != 0) {
    if (void* mem = direct_alloc(m, nb)) return mem;
  }
  const size_type size = granularity_align(nb + grow_pad);
  if (size <= nb) return nullptr;
  char* base = static_cast<char*>(os::current.map_region(size, os::placement::anywhere));
  if (base == nullptr) return nullptr;
  add_footprint(m, size);

  if (m.top == nullptr) {
    lower_lowest_address(m, base);
    m.segments = segment{base, size, nullptr, 1};
    m.stamp = param(params.stamp);
    m.release_countdown = initial_release_countdown;
    init_bins(m);
    remake_top(m, chunk_at(base), size - top_reserve);
  } else {
    segment* sp = &m.segments;
    while (sp != nullptr && base != sp->base + sp->size) sp = sp->next;
    if (sp != nullptr && segment_holds(sp, m.top)) {
      // The region follows the top's segment: it simply grows.
      sp->size += size;
      remake_top(m, m.top, m.top_size + size);
    } else {
      lower_lowest_address(m, base);
      sp = &m.segments;
      while (sp != nullptr && sp->base != base + size) sp = sp->next;
      if (sp != nullptr) {
        // The region lies just below a segment: carve the request from it at once.
        char* old_base = sp->base;
        sp->base = base;
        sp->size += size;
        return extend_segment_down(m, base, old_base, nb);
      }
      link_new_segment(m, base, size);
    }
  }

  if (nb < m.top_size) {
    const size_type rsize = m.top_size -= nb;
    chunk* p = m.top;
    prepare_hand_out(p, nb);
    chunk* r = m.top = chunk_plus(p, nb);
    r->head = rsize | prev_inuse_bit;
    set_size_and_prev_inuse_of_inuse(p, nb);
    return user_pointer(p);
  }
  return nullptr;
}

size_type release_empty_segments(heap_state& m) {
  size_type released = 0;
  size_type count = 0;
  segment* pred = &m.segments;
  segment* sp = pred->next;
  while (sp != nullptr) {
    char* base = sp->base;
    const size_type size = sp->size;
    segment* next = sp->next;  // the record lives inside the segment it describes
    ++count;
    chunk* p = align_as_chunk(base);
    const size_type psize = chunk_size(p);
    if ((p->head & status_bits) == prev_inuse_bit && byte_ptr(p) + psize >= base + size - top_reserve) {
      if (p == m.victim) {
        m.victim = nullptr;
        m.victim_size = 0;
      } else {
        unlink_large(m, p);
      }
      if (release_region(base, size)) {
        released += size;
        sub_footprint(m, size);
        pred->next = next;
        sp = next;
        continue;
      }
      insert_large(m, p, psize);
    }
    pred = sp;
    sp = next;
  }
  m.release_countdown = count > initial_release_countdown ? count : initial_release_countdown;
  return released;
}

int trim_heap(heap_state& m, size_type pad) {
  ensure_initialised();
  size_type released = 0;
  if (pad < max_request && m.top != nullptr) {
    pad += top_reserve;
    if (m.top_size > pad) {
      const size_type unit = param(params.granularity);
      const size_type extra = ((m.top_size - pad + (unit - 1)) / unit - 1) * unit;
      segment* sp = segment_holding(m, m.top);
      if (sp != nullptr && sp->size >= extra && !has_segment_link(m, sp)) {
        if (extra != 0 && release_region(sp->base + sp->size - extra, extra)) released = extra;
      }
      if (released != 0) {
        sp->size -= released;
        sub_footprint(m, released);
        remake_top(m, m.top, m.top_size - released);
      }
    }
  }
  released += release_empty_segments(m);
  if (released == 0 && m.top_size > m.trim_trigger) m.trim_trigger = ~size_type(0);
  return released != 0 ? 1 : 0;
}

}  // namespace detail
}  // namespace container
}  // namespace zorvic
