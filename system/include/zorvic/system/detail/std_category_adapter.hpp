// The zorvic category of a std::error_category that is neither a standard one nor a zorvic
// category's bridge (std::future_category(), std::iostream_category(), a program's own). Included
// by zorvic/system/error_code.hpp; include that header instead.
//
// Each such std category gets one adapter for the life of the process, so that two codes
// converted from one std category compare equal; converting an adapter's code back to std gives
// the original std category. Adapters live in the program (these headers), not in zorvic_system:
// a program made of several shared libraries that each convert foreign codes with hidden
// visibility has one set of adapters per library.
#ifndef ZORVIC_SYSTEM_DETAIL_STD_CATEGORY_ADAPTER_HPP
#define ZORVIC_SYSTEM_DETAIL_STD_CATEGORY_ADAPTER_HPP

#include <forward_list>
#include <mutex>
#include <string>
#include <system_error>

#include "zorvic/config.hpp"
#include "zorvic/system/error_code.hpp"

namespace zorvic {
namespace system {
namespace detail {

// A class template, made only by category_from_std(), so that it exists only in programs that
// convert foreign std codes: a complete final category in every translation unit would be a
// target of speculative devirtualization for every category call of every library.
template <class = void>
class ZORVIC_SYMBOL_VISIBLE basic_std_category_adapter final : public std_category_adapter {
 public:
  explicit basic_std_category_adapter(const std::error_category& c) noexcept : std_category_adapter(c) {}

  const char* name() const noexcept override { return std_original().name(); }
  std::string message(int ev) const override { return std_original().message(ev); }
  // The std category's condition, as a zorvic condition.
  error_condition default_error_condition(int ev) const noexcept override {
    const std::error_condition c = std_original().default_error_condition(ev);
    if (&c.category() == &std_original()) return error_condition(c.value(), *this);
    try {
      return error_condition(c);
    } catch (...) {  // no memory for another adapter: the value stays in this category
      return error_condition(ev, *this);
    }
  }
  bool equivalent(const error_code& code, int condition) const noexcept override {
    return std_original().equivalent(std::error_code(code), condition);
  }
  bool equivalent(int code, const error_condition& condition) const noexcept override {
    return std_original().equivalent(code, std::error_condition(condition));
  }
};

template <class>
const error_category& category_from_std(const std::error_category& c) {
  if (c == std::generic_category()) return generic_category();
  if (c == std::system_category()) return system_category();
  if (const auto* bridge = dynamic_cast<const error_category::std_category*>(&c)) return bridge->owner();
  struct registry {
    std::mutex lock;
    std::forward_list<basic_std_category_adapter<>> adapters;  // nodes never move
  };
  // Never destroyed: codes of adapter categories may be used by other objects' destructors.
  static registry* const all = new registry;
  const std::lock_guard<std::mutex> guard(all->lock);
  for (const auto& a : all->adapters)
    if (&a.std_original() == &c) return a;
  all->adapters.emplace_front(c);
  return all->adapters.front();
}

}  // namespace detail
}  // namespace system
}  // namespace zorvic

#endif  // ZORVIC_SYSTEM_DETAIL_STD_CATEGORY_ADAPTER_HPP
