// The process-wide function registry.
#include <cstdint>
#include <map>
#include <typeinfo>
#include <vector>

#include "detail/key_order.hpp"
#include "detail/rw_lock.hpp"
#include "zorvic/type_erasure/bad_any_cast.hpp"
#include "zorvic/type_erasure/register_binding.hpp"

namespace zorvic {
namespace type_erasure {
namespace detail {
namespace {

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
