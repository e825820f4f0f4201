// Old values: copies of values taken at function entry, for use in postconditions.
//
// An old_value holds a type-erased copy shared by reference count: copies of an old_value share one
// copy, which dies with the last old_value or old_pointer holding it. An old_pointer is a share of
// such a copy together with the virtual_ object that coordinates the calls of an overriding
// virtual function (null outside virtual functions). old_ptr<T> is the typed view users keep.
//
//   zorvic::contract::old_ptr<std::size_t> old_size;
//   ... .old([&] { old_size = ZORVIC_CONTRACT_OLDOF(v.size()); })
//       .postcondition([&] { ZORVIC_CONTRACT_EXPECT(v.size() == *old_size + 1); })
#ifndef ZORVIC_CONTRACT_OLD_HPP
#define ZORVIC_CONTRACT_OLD_HPP

#include <atomic>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "zorvic/contract/config.hpp"

namespace zorvic {
namespace contract {

class virtual_;  // coordinates the contracts of an overriding virtual function (header code)

namespace detail {

// The shared count that owns one copy: uses == number of old_value/old_pointer holding it.
struct old_record {
  std::atomic<long> uses;
  const std::type_info* type;
  void (*destroy)(old_record*) noexcept;
};

template <class T>
struct old_record_of : old_record {
  explicit old_record_of(const T& v) : old_record{{1}, &typeid(T), &destroy_me}, value(v) {}
  static void destroy_me(old_record* r) noexcept { delete static_cast<old_record_of*>(r); }
  T value;
};

}  // namespace detail

// Two words: the copy and the count that owns it; both null when empty.
class old_value {
 public:
  old_value() noexcept = default;

  // Makes a copy of `value`; what T's copy constructor throws passes through.
  template <class T, class = std::enable_if_t<!std::is_same<std::decay_t<T>, old_value>::value>>
  explicit old_value(const T& value) {
    auto* record = new detail::old_record_of<std::decay_t<T>>(value);
    copy_ = &record->value;
    count_ = record;
  }

  old_value(const old_value& other) noexcept : copy_(other.copy_), count_(other.count_) { acquire(); }
  old_value(old_value&& other) noexcept : copy_(other.copy_), count_(other.count_) {
    other.copy_ = nullptr;
    other.count_ = nullptr;
  }
  old_value& operator=(old_value other) noexcept {
    std::swap(copy_, other.copy_);
    std::swap(count_, other.count_);
    return *this;
  }
  ~old_value() { release(); }

  bool empty() const noexcept { return count_ == nullptr; }
  // The number of holders of the copy (0 when empty).
  long use_count() const noexcept { return count_ ? count_->uses.load(std::memory_order_acquire) : 0; }
  // The copy, or null when empty or when it is not a T.
  template <class T>
  const T* get() const noexcept {
    return (count_ != nullptr && *count_->type == typeid(T)) ? static_cast<const T*>(copy_) : nullptr;
  }

 private:
  void acquire() noexcept {
    if (count_ != nullptr) count_->uses.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (count_ != nullptr && count_->uses.fetch_sub(1, std::memory_order_acq_rel) == 1)
      count_->destroy(count_);
  }

  const void* copy_ = nullptr;
  detail::old_record* count_ = nullptr;
};

// The virtual_ pointer and a share of an old_value's copy.
class old_pointer {
 public:
  old_pointer() noexcept = default;
  old_pointer(virtual_* v, old_value old) noexcept : v_(v), old_(std::move(old)) {}

  virtual_* virtual_object() const noexcept { return v_; }
  const old_value& value() const noexcept { return old_; }
  bool empty() const noexcept { return old_.empty(); }
  template <class T>
  const T* get() const noexcept {
    return old_.get<T>();
  }

 private:
  virtual_* v_ = nullptr;
  old_value old_;
};

static_assert(sizeof(old_value) == 2 * sizeof(void*), "an old_value is two words: the copy and its count");
static_assert(sizeof(old_pointer) == 3 * sizeof(void*),
              "an old_pointer is the virtual_ pointer and an old_value");

// An empty old_value.
ZORVIC_CONTRACT_DECL old_value null_old();
// An old_pointer with a null virtual_ pointer and a share of old's copy (none when old is empty).
ZORVIC_CONTRACT_DECL old_pointer make_old(const old_value& old);
// An old_pointer with `v` and a share of old's copy.
ZORVIC_CONTRACT_DECL old_pointer make_old(virtual_* v, const old_value& old);

// The typed view of an old copy. Assigning an old_pointer whose copy is not a T throws
// std::bad_cast; dereferencing an empty old_ptr is undefined.
template <class T>
class old_ptr {
 public:
  old_ptr() noexcept = default;
  old_ptr(old_pointer p) : p_(std::move(p)) { check(); }  // NOLINT: implicit by design
  old_ptr& operator=(old_pointer p) {
    old_ptr(std::move(p)).swap(*this);
    return *this;
  }

  const T& operator*() const noexcept { return *p_.get<T>(); }
  const T* operator->() const noexcept { return p_.get<T>(); }
  explicit operator bool() const noexcept { return !p_.empty(); }
  const old_pointer& pointer() const noexcept { return p_; }

  void swap(old_ptr& other) noexcept { std::swap(p_, other.p_); }

 private:
  void check() const {
    if (!p_.empty() && p_.get<T>() == nullptr) throw std::bad_cast();
  }
  old_pointer p_;
};

}  // namespace contract
}  // namespace zorvic

// An old_pointer holding a copy of `expr`, to assign to an old_ptr<decltype(expr)>.
#define ZORVIC_CONTRACT_OLDOF(expr) (::zorvic::contract::make_old(::zorvic::contract::old_value((expr))))

#endif  // ZORVIC_CONTRACT_OLD_HPP
