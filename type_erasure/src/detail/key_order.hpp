// The registry's keys and their order.
#ifndef ZORVIC_TYPE_ERASURE_SRC_DETAIL_KEY_ORDER_HPP
#define ZORVIC_TYPE_ERASURE_SRC_DETAIL_KEY_ORDER_HPP

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <vector>

namespace zorvic {
namespace type_erasure {
namespace detail {

using key_type = std::vector<const std::type_info*>;

// Lexicographic by the addresses of the type_info objects; a prefix sorts first.
struct key_less {
  bool operator()(const key_type& a, const key_type& b) const noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = reinterpret_cast<std::uintptr_t>(a[i]);
      const auto y = reinterpret_cast<std::uintptr_t>(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

}  // namespace detail
}  // namespace type_erasure
}  // namespace zorvic

#endif  // ZORVIC_TYPE_ERASURE_SRC_DETAIL_KEY_ORDER_HPP
