// The upstream resource of the memory-resource targets: it hands out aligned memory from the
// global operator new, fails when the target says so, and checks what it is given back.
//
// Checks: every request is at the alignment the resources promise to ask for (max_alignment)
// unless any alignment is allowed; every block comes back once, with the very size and
// alignment it was obtained with.
#ifndef ZORVIC_FUZZ_UPSTREAM_HPP
#define ZORVIC_FUZZ_UPSTREAM_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <new>

#include "check.hpp"
#include "zorvic/container/pmr/memory_resource.hpp"

namespace zorvic_fuzz {

namespace pmr = zorvic::container::pmr;

class counting_upstream : public pmr::memory_resource {
 public:
  struct block {
    std::size_t bytes;
    std::size_t alignment;
  };

  explicit counting_upstream(bool any_alignment = false) : any_alignment_(any_alignment) {}
  counting_upstream(const counting_upstream&) = delete;
  counting_upstream& operator=(const counting_upstream&) = delete;
  ~counting_upstream() override {
    for (auto& b : live_) ::operator delete(b.first, std::align_val_t(b.second.alignment));
  }

  // Asked before every allocation: true makes it throw std::bad_alloc. Requests above
  // largest_request are refused as well.
  std::function<bool()> fail;
  static constexpr std::size_t largest_request = std::size_t(1) << 30;

  std::size_t calls() const { return calls_; }        // allocations asked for, failed ones included
  std::size_t refusals() const { return refusals_; }  // allocations refused
  std::size_t live_blocks() const { return live_.size(); }
  std::size_t live_bytes() const { return live_bytes_; }
  const std::map<char*, block>& live() const { return live_; }
  // The first block ever handed out (a pool resource's pool array), or null.
  char* first_block() const { return first_block_; }
  bool holds_first_block() const { return first_block_ != nullptr && live_.count(first_block_) != 0; }

  // Whether [p, p + n) lies inside one block handed out and not given back.
  bool holds(const void* p, std::size_t n) const {
    const char* c = static_cast<const char*>(p);
    auto it = live_.upper_bound(const_cast<char*>(c));
    if (it == live_.begin()) return false;
    --it;
    return c >= it->first && n <= it->second.bytes &&
           c - it->first <= static_cast<std::ptrdiff_t>(it->second.bytes - n);
  }

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    ++calls_;
    FUZZ_CHECK(any_alignment_ || alignment == pmr::max_alignment)
        << "upstream asked for " << bytes << " bytes at alignment " << alignment;
    if (bytes > largest_request || (fail && fail())) {
      ++refusals_;
      throw std::bad_alloc();
    }
    char* p = static_cast<char*>(::operator new(bytes == 0 ? 1 : bytes, std::align_val_t(alignment)));
    live_[p] = block{bytes, alignment};
    if (first_block_ == nullptr) first_block_ = p;
    live_bytes_ += bytes;
    return p;
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    auto it = live_.find(static_cast<char*>(p));
    FUZZ_CHECK(it != live_.end()) << "upstream given back " << p << ", which it does not hold";
    FUZZ_CHECK(it->second.bytes == bytes && it->second.alignment == alignment)
        << "upstream block " << p << " of " << it->second.bytes << " bytes at " << it->second.alignment
        << " given back as " << bytes << " bytes at " << alignment;
    live_bytes_ -= bytes;
    live_.erase(it);
    ::operator delete(p, std::align_val_t(alignment));
  }
  bool do_is_equal(const pmr::memory_resource& other) const noexcept override { return &other == this; }

  bool any_alignment_;
  std::size_t calls_ = 0;
  std::size_t refusals_ = 0;
  std::size_t live_bytes_ = 0;
  std::map<char*, block> live_;
  char* first_block_ = nullptr;
};

}  // namespace zorvic_fuzz

#endif  // ZORVIC_FUZZ_UPSTREAM_HPP
