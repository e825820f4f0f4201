// The process-wide function registry.
#include <cstdint>
#include <map>
#include <typeinfo>
#include <vector>

#include "detail/rw_lock.hpp"
#include "zorvic/type_erasure/bad_any_cast.hpp"
#include "zorvic/type_erasure/register_binding.hpp"

namespace zorvic {
namespace type_erasure {
namespace detail {
namespace {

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

struct registry {
  std::map<key_type, void (*)(), key_less> functions;
  rw_lock functions_lock;
};

// Made by the first caller, also when several threads arrive at once; destroyed at exit.
registry& the_registry() {
  static registry r;
  return r;
}

}  // namespace

void register_function_impl(const std::vector<const std::type_info*>& key, void (*f)()) {
  registry& r = the_registry();
  exclusive_guard guard(r.functions_lock);
  r.functions.emplace(key, f);  // an equal key already present keeps its function
}

void (*lookup_function_impl(const std::vector<const std::type_info*>& key))() {
  registry& r = the_registry();
  void (*f)() = nullptr;
  bool found = false;
  {
    shared_guard guard(r.functions_lock);
    const auto it = r.functions.find(key);
    if (it != r.functions.end()) {
      f = it->second;
      found = true;
    }
  }
  if (!found) throw bad_any_cast();
  return f;
}

}  // namespace detail
}  // namespace type_erasure
}  // namespace zorvic
