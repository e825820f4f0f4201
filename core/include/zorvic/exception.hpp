// zorvic::exception: the base of exceptions thrown through ZORVIC_THROW_EXCEPTION. It carries the
// throw location and error-information entries attached with operator<<.
//
//   struct tag_path;
//   using errinfo_path = zorvic::error_info<tag_path, std::string>;
//   ZORVIC_THROW_EXCEPTION(my_error() << errinfo_path("/tmp/x"));
//   ... catch (const my_error& e) { const std::string* p = zorvic::get_error_info<errinfo_path>(e); }
#ifndef ZORVIC_EXCEPTION_HPP
#define ZORVIC_EXCEPTION_HPP

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "zorvic/config.hpp"
#include "zorvic/demangle.hpp"

namespace zorvic {

namespace detail {

// One attached entry; it renders itself as "[tag] = value\n".
class error_info_base {
 public:
  virtual ~error_info_base() = default;
  virtual std::string name_value_string() const = 0;
  virtual const std::type_info& tag_type() const noexcept = 0;
};

// The entries of one exception, shared between its copies. A container is never changed once an
// exception holds it (attaching copies the container first), and its text is rendered while the
// entries are set, so any number of threads may read one container at once without a lock.
// Invariant: text_ == the name_value_string() of every entry, in the order they were attached.
class error_info_container {
 public:
  const error_info_base* find(const std::type_info& tag) const noexcept {
    for (const auto& e : entries_)
      if (e->tag_type() == tag) return e.get();
    return nullptr;
  }
  // Adds `entry`, or replaces the entry with the same tag in its place. Nothing changes until
  // the new text is complete, so a throw leaves the container as it was.
  void set(std::shared_ptr<const error_info_base> entry) {
    std::size_t at = entries_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i]->tag_type() == entry->tag_type()) {
        at = i;
        break;
      }
    }
    std::string text;
    for (std::size_t i = 0; i < entries_.size(); ++i)
      text += (i == at ? entry : entries_[i])->name_value_string();
    if (at == entries_.size()) {
      text += entry->name_value_string();
      entries_.push_back(std::move(entry));
    } else {
      entries_[at] = std::move(entry);
    }
    text_ = std::move(text);
  }
  // The texts of all entries in the order they were attached.
  const char* diagnostic_text() const noexcept { return text_.c_str(); }
  bool empty() const noexcept { return entries_.empty(); }

 private:
  std::vector<std::shared_ptr<const error_info_base>> entries_;
  std::string text_;
};

template <class T>
std::string to_diagnostic_string(const T& value) {
  if constexpr (std::is_same<T, std::string>::value) {
    return value;
  } else {
    std::ostringstream out;
    out << value;
    return out.str();
  }
}

}  // namespace detail

template <class Tag, class T>
class error_info : public detail::error_info_base {
 public:
  using tag = Tag;
  using value_type = T;
  explicit error_info(T value) : value_(std::move(value)) {}
  const T& value() const noexcept { return value_; }
  std::string name_value_string() const override {
    return "[" + type_name(typeid(Tag*)) + "] = " + detail::to_diagnostic_string(value_) + "\n";
  }
  const std::type_info& tag_type() const noexcept override { return typeid(Tag*); }

 private:
  T value_;
};

class ZORVIC_SYMBOL_VISIBLE exception {
 public:
  const char* throw_file() const noexcept { return file_; }
  int throw_line() const noexcept { return line_; }
  const char* throw_function() const noexcept { return function_; }

  // The error-information container, or null when nothing is attached.
  const detail::error_info_container* error_info_entries() const noexcept { return info_.get(); }

  void set_throw_location(const char* file, int line, const char* function) noexcept {
    file_ = file;
    line_ = line;
    function_ = function;
  }

  template <class Tag, class T>
  void attach(error_info<Tag, T> entry) {
    auto fresh =
        std::make_shared<detail::error_info_container>(info_ ? *info_ : detail::error_info_container());
    fresh->set(std::make_shared<error_info<Tag, T>>(std::move(entry)));
    info_ = std::move(fresh);
  }

 protected:
  exception() noexcept = default;
  exception(const exception&) = default;
  exception& operator=(const exception&) = default;
  virtual ~exception() = default;

 private:
  std::shared_ptr<detail::error_info_container> info_;
  const char* file_ = nullptr;
  int line_ = -1;  // -1: no line recorded
  const char* function_ = nullptr;
};

// Attaches `entry` to `x` (replacing an entry with the same tag) and returns `x`.
template <class E, class Tag, class T>
const E& operator<<(const E& x, error_info<Tag, T> entry) {
  static_assert(std::is_base_of<exception, E>::value, "error information needs a zorvic::exception");
  const_cast<E&>(x).attach(std::move(entry));
  return x;
}

// The value of the entry of type ErrorInfo attached to `x`, or null.
template <class ErrorInfo, class E>
const typename ErrorInfo::value_type* get_error_info(const E& x) noexcept {
  const exception* base = nullptr;
  if constexpr (std::is_base_of<exception, E>::value) {
    base = &x;
  } else if constexpr (std::is_polymorphic<E>::value) {
    base = dynamic_cast<const exception*>(&x);
  }
  if (base == nullptr || base->error_info_entries() == nullptr) return nullptr;
  const detail::error_info_base* entry = base->error_info_entries()->find(typeid(typename ErrorInfo::tag*));
  return entry ? &static_cast<const ErrorInfo*>(entry)->value() : nullptr;
}

}  // namespace zorvic

#endif  // ZORVIC_EXCEPTION_HPP
