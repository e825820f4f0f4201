// Resizing a block in place: growing into the free memory after it or before it, and shrinking.
#include "detail/asan.hpp"
#include "detail/bins.hpp"
#include "detail/extensions.hpp"

namespace zorvic {
namespace container {
namespace detail {

namespace {

size_type smaller(size_type a, size_type b) { return a < b ? a : b; }

// p (in use, `size` bytes) keeps nb bytes; the tail goes back to the free structures.
void give_back_tail(heap_state& m, chunk* p, size_type nb, size_type size) {
  chunk* r = chunk_plus(p, nb);
  set_inuse(p, nb);
  set_inuse(r, size - nb);
  recycle_chunk(m, r, size - nb);
}

// p takes nb bytes of its own and of the top after it (newsize in all); the rest stays top.
void grow_into_top(heap_state& m, chunk* p, size_type nb, size_type newsize) {
  prepare_hand_out(p, nb);
  p->head = (p->head & prev_inuse_bit) | nb | inuse_bit;
  chunk* t = m.top = chunk_plus(p, nb);
  m.top_size = newsize - nb;
  t->head = m.top_size | prev_inuse_bit;
}

// p takes nb bytes of its own and of the victim after it; a rest of a minimum chunk or more stays
// the victim, a smaller one goes with p.
void grow_into_victim(heap_state& m, chunk* p, size_type nb, size_type newsize) {
  if (newsize - nb >= min_chunk) {
    prepare_hand_out(p, nb);
    p->head = (p->head & prev_inuse_bit) | nb | inuse_bit;
    chunk* r = m.victim = chunk_plus(p, nb);
    m.victim_size = newsize - nb;
    set_size_and_prev_inuse_of_free(r, m.victim_size);
    poison_free_payload(r, m.victim_size);
  } else {
    prepare_hand_out(p, newsize);
    set_inuse(p, newsize);
    m.victim = nullptr;
    m.victim_size = 0;
  }
}

}  // namespace

chunk* resize_in_place(heap_state& m, chunk* p, size_type min_nb, size_type des_nb) {
  check_inuse_chunk(m, p);
  if (des_nb < min_nb) des_nb = min_nb;
  const size_type size = chunk_size(p);
  if (is_direct(p)) return direct_keep_check(p, des_nb) != nullptr ? p : direct_keep_check(p, min_nb);
  if (size >= min_nb) {
    const size_type nb = smaller(size, des_nb);
    if (size - nb >= min_chunk) give_back_tail(m, p, nb, size);
    return p;
  }
  chunk* next = chunk_plus(p, size);  // above p: checked
  if (next == m.top) {
    const size_type newsize = size + m.top_size;
    if (!(newsize > min_nb)) return nullptr;
    grow_into_top(m, p, newsize > des_nb ? des_nb : newsize - chunk_align, newsize);
    return p;
  }
  if (next == m.victim) {
    const size_type newsize = size + m.victim_size;
    if (newsize < min_nb) return nullptr;
    grow_into_victim(m, p, smaller(newsize, des_nb), newsize);
    return p;
  }
  if (inuse_bit_set(next)) return nullptr;
  const size_type nsize = chunk_size(next);
  const size_type newsize = size + nsize;
  if (newsize < min_nb) return nullptr;
  if (!(byte_ptr(next) < byte_ptr(next) + nsize)) corrupt_heap();  // before the chunk after it is touched
  unlink_chunk(m, next, nsize);
  const size_type nb = smaller(newsize, des_nb);
  if (newsize - nb < min_chunk) {
    prepare_hand_out(p, newsize);
    set_inuse(p, newsize);
  } else {
    prepare_hand_out(p, nb);
    give_back_tail(m, p, nb, newsize);
  }
  return p;
}

bool shrink_block(heap_state& m, void* block, size_type min_bytes, size_type max_bytes, bool commit,
                  size_type& received) {
  chunk* p = chunk_of(block);
  check_inuse_chunk(m, p);
  received = usable_size(block);
  if (min_bytes >= max_request || max_bytes >= max_request) return false;
  if (min_bytes < min_request) min_bytes = min_request;
  if (min_bytes > max_bytes) return false;
  const size_type size = chunk_size(p);
  const size_type nb = request_to_chunk(min_bytes);
  if (nb > size) return false;
  if (is_direct(p)) {
    received = size;  // never shrunk
    return false;
  }
  if (size - nb < min_chunk) return false;
  if (commit) {
    chunk* r = chunk_plus(p, nb);
    set_inuse(p, nb);
    set_size_and_prev_inuse_of_inuse(r, size - nb);
    heap_free(m, user_pointer(r));
  }
  received = nb - chunk_overhead;
  return true;
}

namespace {

size_type gcd(size_type a, size_type b) {
  while (b != 0) {
    const size_type t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

// The unit is lcm(m, chunk_align). On i386 (alignment 8) that is the larger of m and 8 for a
// power of two, m for a multiple of 8, 2m for a multiple of 4 but not of 8, 4m for an even m
// that is not a multiple of 4 and 8m for an odd m; with whole objects, the least multiple of the
// unit that reaches t from the whole objects already held is also what adding single objects
// until the sum is a multiple of 8 gives.
bool backward_need(size_type m, size_type t, size_type r, backward_step& step) {
  if (m == 0) return false;
  if (t % m != 0) {
    if ((m & (m - 1)) == 0) corrupt_heap();
    return false;
  }
  if (t >= max_request || t <= r) return false;
  const size_type per_unit = chunk_align / gcd(m, chunk_align);
  if (m > max_request / per_unit) return false;  // a unit larger than any chunk
  step.unit = m * per_unit;
  const size_type whole = r - r % m;
  const size_type missing = t - whole;
  const size_type units = missing / step.unit + (missing % step.unit != 0 ? 1 : 0);
  if (units > max_request / step.unit) return false;
  step.need = units * step.unit;
  return true;
}

namespace {

// The block's chunk p, whose predecessor is free, takes `need` bytes of it or all of it.
void* grow_backward_into(heap_state& m, chunk* p, chunk* prev, size_type prevsize, const backward_step& step,
                         size_type& received) {
  const size_type size = chunk_size(p);
  if (prevsize >= step.need + min_chunk) {
    const size_type rest = prevsize - step.need;
    chunk* start = chunk_minus(p, step.need);
    const bool is_victim = prev == m.victim;
    if (is_victim)
      m.victim_size = rest;
    else
      unlink_chunk(m, prev, prevsize);
    make_addressable(start, step.need);
    set_size_and_prev_inuse_of_free(prev, rest);
    start->head = (size + step.need) | inuse_bit;
    if (is_victim)
      poison_free_payload(prev, rest);
    else
      insert_chunk(m, prev, rest);
    received = usable_size(user_pointer(start));
    count_in_use(step.need, 0);
    return user_pointer(start);
  }
  if (prevsize % step.unit != 0) return nullptr;
  if (prev == m.victim) {
    m.victim = nullptr;
    m.victim_size = 0;
  } else {
    unlink_chunk(m, prev, prevsize);
  }
  make_addressable(prev, prevsize);
  set_inuse(prev, prevsize + size);
  received += prevsize;
  count_in_use(prevsize, 0);
  return user_pointer(prev);
}

}  // namespace

void* expand_block(heap_state& m, void* block, unsigned command, size_type object_size, size_type limit,
                   size_type preferred, bool minimum_rule, size_type& received) {
  chunk* p = chunk_of(block);
  check_inuse_chunk(m, p);
  received = usable_size(block);
  if (limit <= received) return block;
  if ((command & grow_forward) != 0) {
    const size_type old = chunk_size(p);
    if (resize_in_place(m, p, request_to_chunk_or_never(limit), request_to_chunk_or_never(preferred)) !=
        nullptr) {
      received = usable_size(block);
      count_in_use(chunk_size(p), old);
      return block;
    }
  }
  if ((command & grow_backward) == 0) return nullptr;
  // A chunk of its own region has both status bits clear and its region offset as prev_size: it
  // has no predecessor to grow into.
  if (prev_inuse(p) || is_direct(p)) return nullptr;
  const size_type prevsize = p->prev_size;
  if ((prevsize & 1) != 0) return nullptr;  // not the size of a free chunk
  backward_step step;
  if (!backward_need(object_size, minimum_rule ? limit : preferred, received, step)) return nullptr;
  chunk* prev = chunk_minus(p, prevsize);
  if (!(byte_ptr(prev) < byte_ptr(p)) || !ok_address(m, prev)) corrupt_heap();  // before prev is read
  if (prevsize < step.need) return nullptr;
  return grow_backward_into(m, p, prev, prevsize, step, received);
}

}  // namespace detail
}  // namespace container
}  // namespace zorvic
