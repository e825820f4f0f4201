// Helpers for the tests of the core: a slot made by hand, a signal made by hand, a notification
// counter and a trackable object with public special members.
#ifndef ZORVIC_SIGNALS_TEST_CORE_SUPPORT_HPP
#define ZORVIC_SIGNALS_TEST_CORE_SUPPORT_HPP

#include <any>
#include <climits>
#include <memory>

#include "zorvic/signals/connection.hpp"
#include "zorvic/signals/detail/named_slot_map.hpp"
#include "zorvic/signals/detail/signal_base.hpp"
#include "zorvic/signals/detail/slot_base.hpp"
#include "zorvic/signals/trackable.hpp"

namespace zorvic_signals_test {

namespace zs = zorvic::signals;
namespace zd = zorvic::signals::detail;

struct object : zs::trackable {};

// A slot as the front end makes it: data, then the bound objects, then the connection.
struct test_slot : zd::slot_base {
  test_slot() { data_ = std::make_shared<data_t>(); }
  test_slot& bind(const zs::trackable& t) {
    data_->bound_objects.push_back(&t);
    return *this;
  }
  test_slot& make() {
    create_connection();
    return *this;
  }
  zs::connection& watch() { return data_->watch_connection; }
};

// Counts the owner notifications of a connection whose record the test rewires.
struct notification_counter {
  int calls = 0;
  static void notify(void* self, void*) { ++static_cast<notification_counter*>(self)->calls; }
  void attach(const zs::connection& c) {
    const auto record = c.get_connection();
    record->owner = this;
    record->on_disconnect = &notify;
  }
};

// Front group first, back group last, named groups by their kind.
inline bool compare_kinds(zd::stored_group a, zd::stored_group b) {
  auto key = [](const zd::stored_group& g) {
    return g.group_kind == zd::stored_group::front_group  ? INT_MIN + 1
           : g.group_kind == zd::stored_group::back_group ? INT_MAX - 1
           : g.group_kind == zd::stored_group::no_group   ? INT_MAX
                                                          : g.group_kind;
  };
  return key(a) < key(b);
}

inline zd::stored_group group(int kind) { return zd::stored_group(kind); }

// A signal core with the protected parts opened up.
struct core_signal : zd::signal_base {
  core_signal() : zd::signal_base(zd::group_compare_type(&compare_kinds), std::any()) {}
  using zd::signal_base::connect_slot;
  zd::signal_base_impl& impl() { return *signal_impl_; }
  const std::shared_ptr<zd::signal_base_impl>& state() { return signal_impl_; }

  // Connects a slot whose function is value, made from s.
  zs::connection connect(test_slot& s, std::any value = 0, zd::stored_group name = {},
                         zs::connect_position at = zs::back) {
    s.make();
    return connect_slot(value, name, s.get_data(), at);
  }

  // The values of the stored pairs (ints), broken ones included, in calling order.
  std::vector<int> stored() {
    std::vector<int> out;
    for (auto& pair : impl().slots()) out.push_back(std::any_cast<int>(pair.slot));
    return out;
  }
};

}  // namespace zorvic_signals_test

#endif  // ZORVIC_SIGNALS_TEST_CORE_SUPPORT_HPP
