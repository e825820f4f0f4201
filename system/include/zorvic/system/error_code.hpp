// Error categories, codes and conditions.
//
// A failure is a pair (value, category): the category gives the value its name, its message and
// its portable condition. Categories are compared by identity (address), never by name; the two
// process-wide categories come from generic_category() and system_category() of zorvic_system,
// so identity holds across every library. A value of 0 means success.
//
// Interoperation with <system_error>: error_code and error_condition convert implicitly to their
// std counterparts, and explicitly back. The generic and system categories map to
// std::generic_category() and std::system_category() (on POSIX both numberings are errno); any
// other category is seen through the std::error_category bridge embedded in it, and a std code of
// a bridge converts back to its own category. A std category that is neither (std::future_category,
// a program's own) is seen through one adapter category per process (see
// zorvic/system/detail/std_category_adapter.hpp), and comes back out as itself.
//
// Enumerations of error values make codes and conditions implicitly, as with <system_error>:
// specialise is_error_code_enum (or is_error_condition_enum) for the enumeration and declare
// make_error_code (make_error_condition) beside it, found by argument-dependent lookup.
#ifndef ZORVIC_SYSTEM_ERROR_CODE_HPP
#define ZORVIC_SYSTEM_ERROR_CODE_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>
#include <type_traits>

#include "zorvic/noncopyable.hpp"
#include "zorvic/system/config.hpp"

namespace zorvic {
namespace system {

class error_category;
class error_code;
class error_condition;

// The two process-wide categories: the only functions zorvic_system exports.
ZORVIC_SYSTEM_DECL const error_category& generic_category() noexcept;
ZORVIC_SYSTEM_DECL const error_category& system_category() noexcept;

// True for an enumeration whose values are error codes of one category (error_code(e) is
// make_error_code(e)), or portable conditions (error_condition(e) is make_error_condition(e)).
template <class T>
struct is_error_code_enum : std::false_type {};
template <class T>
struct is_error_condition_enum : std::false_type {};
// std::errc names the generic category's conditions.
template <>
struct is_error_condition_enum<std::errc> : std::true_type {};

namespace detail {

// The zorvic category a std::error_category stands for (see the header comment). A template, as
// are the constructors that call it, so that the adapter categories it makes are compiled only
// into programs that convert std codes.
template <class = void>
const error_category& category_from_std(const std::error_category& c);

// std::errc has its own constructors here: the template would also find std's make_error_*.
template <class E>
constexpr bool makes_code_v = is_error_code_enum<E>::value && !std::is_same<E, std::errc>::value;
template <class E>
constexpr bool makes_condition_v = is_error_condition_enum<E>::value && !std::is_same<E, std::errc>::value;

}  // namespace detail

class ZORVIC_SYSTEM_DECL error_category : public noncopyable_::noncopyable {
 public:
  // The bridge to <system_error>: a std::error_category that forwards to its owner. Every category
  // embeds one as its only data member, built with a pointer to the category itself.
  class ZORVIC_SYSTEM_DECL std_category : public std::error_category {
   public:
    explicit std_category(const zorvic::system::error_category* owner) noexcept : owner_(owner) {}
    ~std_category() override = default;
    inline const char* name() const noexcept override;
    inline std::string message(int ev) const override;
    inline std::error_condition default_error_condition(int ev) const noexcept override;
    inline bool equivalent(int code, const std::error_condition& condition) const noexcept override;
    inline bool equivalent(const std::error_code& code, int condition) const noexcept override;

    const zorvic::system::error_category& owner() const noexcept { return *owner_; }

   private:
    const zorvic::system::error_category* owner_;
  };

  virtual ~error_category() = default;
  virtual const char* name() const noexcept = 0;
  virtual std::string message(int ev) const = 0;
  inline virtual error_condition default_error_condition(int ev) const noexcept;
  inline virtual bool equivalent(const error_code& code, int condition) const noexcept;
  inline virtual bool equivalent(int code, const error_condition& condition) const noexcept;

  // The std::error_category that represents this category (the standard ones for the generic and
  // system categories).
  inline const std::error_category& std_error_category() const noexcept;
  operator const std::error_category&() const noexcept { return std_error_category(); }

  friend bool operator==(const error_category& a, const error_category& b) noexcept { return &a == &b; }
  friend bool operator!=(const error_category& a, const error_category& b) noexcept { return &a != &b; }
  friend bool operator<(const error_category& a, const error_category& b) noexcept {
    return std::less<const error_category*>()(&a, &b);
  }

 protected:
  error_category() noexcept : std_category_(this) {}

 private:
  std_category std_category_;
};

namespace detail {

// What the adapter category of a foreign std category (zorvic/system/detail/
// std_category_adapter.hpp) has in common with every other: the std category it stands for. It
// overrides nothing, so it gives no library a target to devirtualize category calls to.
class ZORVIC_SYMBOL_VISIBLE std_category_adapter : public error_category {
 public:
  const std::error_category& std_original() const noexcept { return *std_; }

 protected:
  explicit std_category_adapter(const std::error_category& c) noexcept : std_(&c) {}

 private:
  const std::error_category* std_;
};

}  // namespace detail

// A portable condition: a value of (usually) the generic category.
class error_condition {
 public:
  error_condition() noexcept : value_(0), category_(&generic_category()) {}
  error_condition(int value, const error_category& category) noexcept : value_(value), category_(&category) {}
  // Conditions named by std::errc are values of the generic category.
  error_condition(std::errc e) noexcept : value_(static_cast<int>(e)), category_(&generic_category()) {}
  // From an enumeration of conditions, through its make_error_condition.
  template <class E, class = std::enable_if_t<detail::makes_condition_v<E>>>
  error_condition(E e) noexcept : error_condition(make_error_condition(e)) {}
  // The condition a std::error_condition stands for.
  template <class C, class = std::enable_if_t<std::is_same<C, std::error_condition>::value>>
  explicit error_condition(const C& c)
      : value_(c.value()), category_(&detail::category_from_std(c.category())) {}

  template <class E, class = std::enable_if_t<detail::makes_condition_v<E>>>
  error_condition& operator=(E e) noexcept {
    return *this = make_error_condition(e);
  }

  void assign(int value, const error_category& category) noexcept {
    value_ = value;
    category_ = &category;
  }
  void clear() noexcept { assign(0, generic_category()); }

  int value() const noexcept { return value_; }
  const error_category& category() const noexcept { return *category_; }
  std::string message() const { return category_->message(value_); }
  explicit operator bool() const noexcept { return value_ != 0; }

  operator std::error_condition() const noexcept {
    return std::error_condition(value_, category_->std_error_category());
  }

  // Equal exactly when the categories are the same object and the values are equal.
  friend bool operator==(const error_condition& a, const error_condition& b) noexcept {
    return a.category_ == b.category_ && a.value_ == b.value_;
  }
  friend bool operator!=(const error_condition& a, const error_condition& b) noexcept { return !(a == b); }
  friend bool operator<(const error_condition& a, const error_condition& b) noexcept {
    return *a.category_ < *b.category_ || (a.category_ == b.category_ && a.value_ < b.value_);
  }

 private:
  std::int32_t value_;
  const error_category* category_;  // never null
};

// The failure reported by an operation: a value and the category that gives it meaning. The
// cleared state is value 0 of the system category.
class error_code {
 public:
  error_code() noexcept : value_(0), category_(&system_category()) {}
  error_code(int value, const error_category& category) noexcept : value_(value), category_(&category) {}
  // From an enumeration of error codes, through its make_error_code.
  template <class E, class = std::enable_if_t<detail::makes_code_v<E>>>
  error_code(E e) noexcept : error_code(make_error_code(e)) {}
  // The code a std::error_code stands for: the code it was made from when it came from a zorvic
  // code, else a code of the adapter category of its std category.
  template <class C, class = std::enable_if_t<std::is_same<C, std::error_code>::value>>
  explicit error_code(const C& c) : value_(c.value()), category_(&detail::category_from_std(c.category())) {}

  template <class E, class = std::enable_if_t<detail::makes_code_v<E>>>
  error_code& operator=(E e) noexcept {
    return *this = make_error_code(e);
  }

  void assign(int value, const error_category& category) noexcept {
    value_ = value;
    category_ = &category;
  }
  void clear() noexcept { assign(0, system_category()); }

  int value() const noexcept { return value_; }
  const error_category& category() const noexcept { return *category_; }
  error_condition default_error_condition() const noexcept {
    return category_->default_error_condition(value_);
  }
  std::string message() const { return category_->message(value_); }
  bool failed() const noexcept { return value_ != 0; }
  explicit operator bool() const noexcept { return value_ != 0; }

  operator std::error_code() const noexcept {
    return std::error_code(value_, category_->std_error_category());
  }

  friend bool operator==(const error_code& a, const error_code& b) noexcept {
    return a.category_ == b.category_ && a.value_ == b.value_;
  }
  friend bool operator!=(const error_code& a, const error_code& b) noexcept { return !(a == b); }
  friend bool operator<(const error_code& a, const error_code& b) noexcept {
    return *a.category_ < *b.category_ || (a.category_ == b.category_ && a.value_ < b.value_);
  }

  // A code matches a condition when either category says so.
  friend bool operator==(const error_code& code, const error_condition& condition) noexcept {
    return code.category().equivalent(code.value(), condition) ||
           condition.category().equivalent(code, condition.value());
  }
  friend bool operator==(const error_condition& condition, const error_code& code) noexcept {
    return code == condition;
  }
  friend bool operator!=(const error_code& code, const error_condition& condition) noexcept {
    return !(code == condition);
  }
  friend bool operator!=(const error_condition& condition, const error_code& code) noexcept {
    return !(code == condition);
  }
  friend bool operator==(const error_code& code, std::errc e) noexcept { return code == error_condition(e); }
  friend bool operator==(std::errc e, const error_code& code) noexcept { return code == error_condition(e); }
  friend bool operator!=(const error_code& code, std::errc e) noexcept { return !(code == e); }
  friend bool operator!=(std::errc e, const error_code& code) noexcept { return !(code == e); }

  template <class Char, class Traits>
  friend std::basic_ostream<Char, Traits>& operator<<(std::basic_ostream<Char, Traits>& out,
                                                      const error_code& code) {
    return out << code.category().name() << ':' << code.value();
  }

 private:
  std::int32_t value_;
  const error_category* category_;  // never null
};

static_assert(sizeof(std::int32_t) == sizeof(int), "error values are the platform's int");

// Codes and conditions of the generic category named by std::errc.
inline error_code make_error_code(std::errc e) noexcept {
  return error_code(static_cast<int>(e), generic_category());
}
inline error_condition make_error_condition(std::errc e) noexcept {
  return error_condition(static_cast<int>(e), generic_category());
}

// --- error_category: the base operations -------------------------------------------------------

inline error_condition error_category::default_error_condition(int ev) const noexcept {
  return error_condition(ev, *this);
}

inline bool error_category::equivalent(const error_code& code, int condition) const noexcept {
  return &code.category() == this && code.value() == condition;
}

inline bool error_category::equivalent(int code, const error_condition& condition) const noexcept {
  const error_condition mine = default_error_condition(code);
  return &mine.category() == &condition.category() && mine.value() == condition.value();
}

}  // namespace system
}  // namespace zorvic

#include "zorvic/system/detail/std_category_adapter.hpp"

namespace zorvic {
namespace system {

inline const std::error_category& error_category::std_error_category() const noexcept {
  if (this == &generic_category()) return std::generic_category();
  if (this == &system_category()) return std::system_category();
  if (const auto* adapter = dynamic_cast<const detail::std_category_adapter*>(this))
    return adapter->std_original();
  return std_category_;
}

// --- the bridge --------------------------------------------------------------------------------

inline const char* error_category::std_category::name() const noexcept { return owner_->name(); }

inline std::string error_category::std_category::message(int ev) const { return owner_->message(ev); }

inline std::error_condition error_category::std_category::default_error_condition(int ev) const noexcept {
  return owner_->default_error_condition(ev);
}

inline bool error_category::std_category::equivalent(int code,
                                                     const std::error_condition& condition) const noexcept {
  return default_error_condition(code) == condition;
}

inline bool error_category::std_category::equivalent(const std::error_code& code,
                                                     int condition) const noexcept {
  return &code.category() == this && code.value() == condition;
}

}  // namespace system
}  // namespace zorvic

namespace zorvic {
namespace system {
namespace detail {

// Hashes agree with equality: the identity of the category and the value, mixed with the
// golden-ratio constant.
inline std::size_t hash_value(const error_category* category, int value) noexcept {
  const std::size_t h = std::hash<const void*>()(category);
  return h ^
         (std::hash<int>()(value) + static_cast<std::size_t>(0x9e3779b97f4a7c15ull) + (h << 6) + (h >> 2));
}

}  // namespace detail
}  // namespace system
}  // namespace zorvic

namespace std {
template <>
struct hash<zorvic::system::error_code> {
  std::size_t operator()(const zorvic::system::error_code& c) const noexcept {
    return zorvic::system::detail::hash_value(&c.category(), c.value());
  }
};
template <>
struct hash<zorvic::system::error_condition> {
  std::size_t operator()(const zorvic::system::error_condition& c) const noexcept {
    return zorvic::system::detail::hash_value(&c.category(), c.value());
  }
};
}  // namespace std

#endif  // ZORVIC_SYSTEM_ERROR_CODE_HPP
