// An upstream resource for the tests: it records every call (kind, size, alignment, address), can
// be told to throw at its n-th allocation or for every request above a size (which it records
// apart, so that sizes no machine has can be asked for), and checks that every deallocation
// gives back a live block with the size and alignment it was obtained with.
#ifndef ZORVIC_CONTAINER_TEST_PMR_COUNTING_RESOURCE_HPP
#define ZORVIC_CONTAINER_TEST_PMR_COUNTING_RESOURCE_HPP

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <ostream>
#include <vector>

#include "zorvic/container/pmr/memory_resource.hpp"

namespace zorvic_test {

namespace pmr = zorvic::container::pmr;

// The sizes the resources derive from the machine word.
constexpr std::size_t word = sizeof(void*);
constexpr std::size_t align = pmr::max_alignment;   // 8 or 16
constexpr std::size_t header = 2 * word;            // buffer and chunk header
constexpr std::size_t oversized_header = 4 * word;  // oversized block header
constexpr std::size_t pool_entry = 3 * word;        // one entry of the pool array

struct call {
  enum kind_t { allocate, deallocate } kind;
  std::size_t bytes;
  std::size_t alignment;
  bool operator==(const call& o) const {
    return kind == o.kind && bytes == o.bytes && alignment == o.alignment;
  }
};
inline call alloc(std::size_t bytes, std::size_t alignment = align) {
  return {call::allocate, bytes, alignment};
}
inline call dealloc(std::size_t bytes, std::size_t alignment = align) {
  return {call::deallocate, bytes, alignment};
}
inline std::ostream& operator<<(std::ostream& os, const call& c) {
  return os << (c.kind == call::allocate ? "allocate(" : "deallocate(") << c.bytes << ", " << c.alignment
            << ')';
}

class counting_resource : public pmr::memory_resource {
 public:
  ~counting_resource() override { EXPECT_TRUE(live_.empty()) << live_.size() << " blocks never given back"; }

  std::vector<call> calls;       // in order
  std::vector<void*> addresses;  // of each call
  std::size_t fail_at = 0;       // the allocation (counted from 1) that throws; 0: none
  std::size_t allocations = 0;   // attempted, failed ones included
  std::size_t refuse_above = static_cast<std::size_t>(-1);  // larger requests throw
  std::vector<std::size_t> refused;                         // their sizes, in order

  std::size_t live_blocks() const { return live_.size(); }
  void forget_calls() {
    calls.clear();
    addresses.clear();
  }

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (++allocations == fail_at) throw std::bad_alloc();
    if (bytes > refuse_above) {
      refused.push_back(bytes);
      throw std::bad_alloc();
    }
    void* p = ::operator new(bytes == 0 ? 1 : bytes, std::align_val_t(alignment));
    live_[p] = {bytes, alignment};
    calls.push_back(alloc(bytes, alignment));
    addresses.push_back(p);
    return p;
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    calls.push_back(dealloc(bytes, alignment));
    addresses.push_back(p);
    auto it = live_.find(p);
    if (it == live_.end()) {
      ADD_FAILURE() << "deallocate(" << p << ") of a block this resource does not hold";
      return;
    }
    EXPECT_EQ(it->second.first, bytes) << "size given back";
    EXPECT_EQ(it->second.second, alignment) << "alignment given back";
    live_.erase(it);
    ::operator delete(p, std::align_val_t(alignment));
  }
  bool do_is_equal(const pmr::memory_resource& other) const noexcept override { return &other == this; }

  std::map<void*, std::pair<std::size_t, std::size_t>> live_;
};

inline bool aligned(const void* p, std::size_t a) { return reinterpret_cast<std::uintptr_t>(p) % a == 0; }

}  // namespace zorvic_test

#endif  // ZORVIC_CONTAINER_TEST_PMR_COUNTING_RESOURCE_HPP
