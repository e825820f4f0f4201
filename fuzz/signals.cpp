// Fuzz target: signals and slots against a model of the calling order the documentation states.
//
// One of four signal types per input: void(int) and int(int) with last_value (the emission loop
// over the call list), int(int) with optional_last_value (the same loop), int(int) with a
// combiner of its own that walks the input iterators and may stop early (the iterator path). At
// the top and from inside running slots the input connects slots (ungrouped at the front or the
// back, or into named groups at either end, tracking trackable objects or not), disconnects them
// (by handle, by group, all at once, a slot itself), blocks and unblocks them, destroys and makes
// tracked objects, emits again (up to three deep), throws out of a slot, and assigns, moves,
// swaps, releases and drops scoped connections. Every step is done on the signal and on the
// model. Oracle:
// - the calling order: each emission walks the slots in map order (front group, named groups by
//   key, back group; front prepends and back appends inside a group), calling each connected
//   and unblocked slot when the walk reaches it, so a slot connected behind the running one is
//   called by the same emission and one disconnected or blocked before it is reached is not;
//   every slot the walk reaches is called, once, with the emission's argument (a custom
//   combiner that stops ends the walk);
// - the combiners' results (last_value: the last slot's result or no_slots_error;
//   optional_last_value: the same or empty; the custom one: the results in calling order);
// - an exception leaves the emission at once and reaches the caller; the signal stays whole;
// - num_slots() and empty() count the connected slots, blocked ones included, also during an
//   emission; connected() of every handle is the model's; scoped connections break exactly
//   when the documentation says (destroyed or overwritten unless released; moves break nothing);
// - destroying the signal breaks every connection.
//
// Seeded fault: the deferred removal made immediate (slot_disconnected in
// signals/src/signal_base.cpp erasing the pair whatever the emission depth) was caught at once
// (AddressSanitizer: a running emission's walk read the erased pair's freed list node); so was
// `front` taken as `back` inside named groups (insert in signals/src/named_slot_map.cpp appending
// whenever the slot has a group): a slot called where the model expected another. Both changes
// were reverted.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "check.hpp"
#include "zorvic/signals.hpp"

namespace {

namespace zs = zorvic::signals;

constexpr int stop_bit = 1 << 20;  // in a slot's result: the custom combiner stops after it
constexpr int max_depth = 3;
constexpr int objects = 4;
constexpr int holders = 4;

// Stops after a result with the stop bit; dereferences each position twice (the slot is called
// once all the same).
struct until_stop {
  using result_type = std::vector<int>;
  template <class It>
  result_type operator()(It first, It last) const {
    result_type results;
    for (; first != last; ++first) {
      const int value = *first;
      FUZZ_CHECK(*first == value) << "a second dereference gave another result";
      results.push_back(value);
      if ((value & stop_bit) != 0) break;
    }
    return results;
  }
};

struct tracked : zs::trackable {};

struct slot_exception {};

// The model: the slots in calling order, and a walk per running emission.
class model {
 public:
  struct entry {
    bool connected = true;
    bool blocked = false;
    unsigned objects = 0;  // the tracked objects, one bit each
  };
  // Groups: rank 0 the front group, 1 the named groups (by value), 2 the back group.
  using key = std::pair<int, int>;
  using group_map = std::map<key, std::list<int>>;

  struct walk {
    int argument = 0;
    bool started = false;
    bool stopped = false;
    group_map::iterator group;
    std::list<int>::iterator at;
    std::vector<int> called;
  };

  model() {
    groups_[key(0, 0)];
    groups_[key(2, 0)];
  }

  std::vector<entry> entries;  // by id
  std::vector<walk> walks;     // the running emissions, outermost first

  int connect(int rank, int group, bool front, unsigned tracked_objects) {
    const int id = static_cast<int>(entries.size());
    entries.push_back(entry{true, false, tracked_objects});
    std::list<int>& list = groups_[key(rank, rank == 1 ? group : 0)];
    if (front) {
      list.push_front(id);
    } else {
      list.push_back(id);
    }
    return id;
  }

  void disconnect(int id) { entries[id].connected = false; }
  void disconnect_group(int group) {
    auto it = groups_.find(key(1, group));
    if (it == groups_.end()) return;
    for (int id : it->second) disconnect(id);
  }
  void disconnect_all() {
    for (auto& e : entries) e.connected = false;
  }
  void object_destroyed(int k) {
    for (auto& e : entries)
      if ((e.objects & (1u << k)) != 0) e.connected = false;
  }

  std::size_t connected_stored() const {
    std::size_t n = 0;
    for (const auto& g : groups_)
      for (int id : g.second) n += entries[id].connected ? 1 : 0;
    return n;
  }

  // The next slot the innermost walk reaches, or -1; with `take` the walk moves there.
  int next(bool take) {
    walk& w = walks.back();
    if (w.stopped) return -1;
    group_map::iterator g = w.group;
    std::list<int>::iterator at = w.at;
    if (!w.started) {
      g = groups_.begin();
      at = g->second.begin();
    } else {
      ++at;
    }
    for (;;) {
      while (at == g->second.end()) {
        if (++g == groups_.end()) return -1;
        at = g->second.begin();
      }
      const entry& e = entries[*at];
      if (e.connected && !e.blocked) break;
      ++at;
    }
    if (take) {
      w.started = true;
      w.group = g;
      w.at = at;
      w.called.push_back(*at);
    }
    return *at;
  }

  // The outermost emission ended: the broken slots leave, and the named groups left empty.
  void end_of_emission() {
    walks.pop_back();
    if (!walks.empty()) return;
    for (auto g = groups_.begin(); g != groups_.end();) {
      g->second.remove_if([this](int id) { return !entries[id].connected; });
      if (g->first.first == 1 && g->second.empty()) {
        g = groups_.erase(g);
      } else {
        ++g;
      }
    }
  }

 private:
  group_map groups_;
};

template <class Signal>
class harness {
 public:
  using result_type = typename Signal::result_type;

  explicit harness(FuzzedDataProvider& in) : in_(in), signal_(std::make_unique<Signal>()) {
    for (auto& o : objects_) o = std::make_unique<tracked>();
  }

  ~harness() {
    // Destroying the signal breaks every connection.
    signal_.reset();
    for (std::size_t id = 0; id < handles_.size(); ++id)
      FUZZ_CHECK(!handles_[id].connected()) << "slot " << id << " still connected after its signal went";
  }

  void top_step() {
    if (in_.ConsumeIntegralInRange(0, 3) == 0) {
      emit_checked();
    } else {
      action(false);
    }
    check_counts("top level");
  }

 private:
  // One action, at the top or from a running slot (`inside`).
  void action(bool inside) {
    switch (in_.ConsumeIntegralInRange(0, 13)) {
      case 0:
      case 1:
        return connect();
      case 2:
        return disconnect_handle();
      case 3:
        return disconnect_group();
      case 4:
        if (in_.ConsumeIntegralInRange(0, 3) == 0) {
          signal_->disconnect_all_slots();
          model_.disconnect_all();
        }
        return;
      case 5:
        return block();
      case 6:
        return remake_object();
      case 7:
      case 8:
        return scoped();
      case 9:
        if (inside && static_cast<int>(model_.walks.size()) < max_depth) emit_checked();
        return;
      case 10:
        if (inside) {
          // The running slot disconnects itself.
          const int self = model_.walks.back().called.back();
          handles_[self].disconnect();
          model_.disconnect(self);
        }
        return;
      case 11:
        if (inside && in_.ConsumeIntegralInRange(0, 3) == 0) throw slot_exception();
        return;
      default:
        return check_counts(inside ? "inside a slot" : "top level");
    }
  }

  void connect() {
    if (handles_.size() >= 64) return;
    const int where = in_.ConsumeIntegralInRange(0, 2);  // front group, named group, back group
    const int group = in_.ConsumeIntegralInRange(0, 3);
    const bool front = in_.ConsumeBool();
    const int id = static_cast<int>(handles_.size());
    typename Signal::slot_type s([this, id](int argument) { return called(id, argument); });
    unsigned bound = 0;
    const bool tracking = in_.ConsumeBool();
    const unsigned wanted = tracking ? in_.ConsumeIntegralInRange(0u, 15u) : 0u;
    for (int k = 0; k < objects; ++k) {
      if ((wanted & (1u << k)) == 0) continue;
      s.track(*objects_[k]);
      bound |= 1u << k;
    }
    zs::connection c;
    if (where == 1) {
      c = signal_->connect(group, s, front ? zs::front : zs::back);
    } else {
      c = signal_->connect(s, where == 0 ? zs::front : zs::back);
    }
    // Ungrouped front slots go to the front group, ungrouped back slots to the back group.
    const int model_id = model_.connect(where, group, where == 1 ? front : where == 0, bound);
    FUZZ_CHECK(model_id == id) << "model and handles out of step";
    FUZZ_CHECK(c.connected()) << "a new connection is not connected";
    handles_.push_back(c);
    if (in_.ConsumeIntegralInRange(0, 3) == 0)
      assign_to_holder(in_.ConsumeIntegralInRange(0, holders - 1), id);
  }

  int pick_id() { return in_.ConsumeIntegralInRange(0, static_cast<int>(handles_.size()) - 1); }

  void disconnect_handle() {
    if (handles_.empty()) return;
    const int id = pick_id();
    handles_[id].disconnect();
    model_.disconnect(id);
  }

  void disconnect_group() {
    const int group = in_.ConsumeIntegralInRange(0, 3);
    signal_->disconnect(group);
    model_.disconnect_group(group);
  }

  void block() {
    if (handles_.empty()) return;
    const int id = pick_id();
    const bool b = in_.ConsumeBool();
    if (b) {
      handles_[id].block();
    } else {
      handles_[id].unblock();
    }
    model_.entries[id].blocked = b;
  }

  void remake_object() {
    const int k = in_.ConsumeIntegralInRange(0, objects - 1);
    objects_[k].reset();  // breaks every connection bound to it
    model_.object_destroyed(k);
    for (auto& e : model_.entries) e.objects &= ~(1u << k);
    objects_[k] = std::make_unique<tracked>();
  }

  // Scoped connections: holder k holds connection holder_[k] (-1: none) unless released.
  void assign_to_holder(int k, int id) {
    holders_[k] = handles_[id];  // the previous value breaks unless released
    lose_holder(k);
    holder_id_[k] = id;
    holder_released_[k] = false;
  }
  void lose_holder(int k) {
    if (holder_id_[k] >= 0 && !holder_released_[k]) model_.disconnect(holder_id_[k]);
  }
  void scoped() {
    const int a = in_.ConsumeIntegralInRange(0, holders - 1);
    const int b = in_.ConsumeIntegralInRange(0, holders - 1);
    switch (in_.ConsumeIntegralInRange(0, 4)) {
      case 0:
        if (!handles_.empty()) assign_to_holder(a, pick_id());
        return;
      case 1:  // move: the target's value breaks unless released; the source ends empty, released
        holders_[b] = std::move(holders_[a]);
        if (a == b) return;  // assigning a handle to itself changes nothing
        lose_holder(b);
        holder_id_[b] = holder_id_[a];
        holder_released_[b] = holder_released_[a];
        holder_id_[a] = -1;
        holder_released_[a] = true;
        return;
      case 2:
        holders_[a].swap(holders_[b]);
        std::swap(holder_id_[a], holder_id_[b]);
        std::swap(holder_released_[a], holder_released_[b]);
        return;
      case 3:
        (void)holders_[a].release();
        holder_released_[a] = true;
        return;
      default:
        holders_[a] = zs::scoped_connection();
        lose_holder(a);
        holder_id_[a] = -1;
        holder_released_[a] = false;
        return;
    }
  }

  // The body of every slot: it must be the slot the model's walk reaches next.
  int called(int id, int argument) {
    FUZZ_CHECK(!model_.walks.empty()) << "slot " << id << " called outside every emission";
    const int expected = model_.next(true);
    FUZZ_CHECK(expected == id) << "slot " << id << " called where the model expects "
                               << (expected < 0 ? std::string("the end of the emission")
                                                : "slot " + std::to_string(expected));
    FUZZ_CHECK(argument == model_.walks.back().argument)
        << "slot " << id << " got argument " << argument << ", not " << model_.walks.back().argument;
    const int n = ++calls_ < 20000 ? in_.ConsumeIntegralInRange(0, 3) : 0;
    for (int k = 0; k < n; ++k) action(true);
    int result = id;
    if (custom && in_.ConsumeIntegralInRange(0, 7) == 0) {
      result |= stop_bit;
      model_.walks.back().stopped = true;
    }
    return result;
  }

  static constexpr bool custom = std::is_same<typename Signal::combiner_type, until_stop>::value;

  // An emission, with its result and its end checked. Inside a slot an exception from it either
  // reaches the slot's caller or is caught by the slot.
  void emit_checked() {
    const int argument = next_argument_++;
    model::walk w;
    w.argument = argument;
    model_.walks.push_back(w);
    const bool inside = model_.walks.size() > 1;
    const bool catch_inside = in_.ConsumeBool();
    try {
      if constexpr (std::is_void<result_type>::value) {
        (*signal_)(argument);
        check_walk_done();
      } else {
        check_result(emit(argument));
      }
    } catch (const slot_exception&) {
      model_.end_of_emission();
      if (inside && !catch_inside) throw;
      return;
    }
    model_.end_of_emission();
  }

  result_type emit(int argument) {
    if constexpr (custom) {
      return (*signal_)(argument);
    } else {
      try {
        return (*signal_)(argument);
      } catch (const zs::no_slots_error&) {
        FUZZ_CHECK(model_.walks.back().called.empty()) << "no_slots_error after slots ran";
        check_walk_done();
        return result_type();
      }
    }
  }

  template <class R>
  void check_result(const R& r) {
    const std::vector<int>& called = model_.walks.back().called;
    if constexpr (custom) {
      FUZZ_CHECK(r.size() == called.size()) << r.size() << " results, " << called.size() << " slots called";
      for (std::size_t i = 0; i < r.size(); ++i)
        FUZZ_CHECK((r[i] & ~stop_bit) == called[i]) << "result " << i;
    } else if constexpr (std::is_same<R, std::optional<int>>::value) {
      FUZZ_CHECK(r.has_value() == !called.empty() && (!r || (*r & ~stop_bit) == called.back()))
          << "optional_last_value result";
    } else {
      // last_value<int> (no_slots_error gave 0 above, with nothing called).
      FUZZ_CHECK(called.empty() || (r & ~stop_bit) == called.back())
          << "last_value gave " << r << ", the last slot was " << called.back();
    }
    check_walk_done();
  }

  // The emission has ended: the walk must find nothing more to call.
  void check_walk_done() {
    const int missed = model_.next(false);
    FUZZ_CHECK(missed < 0) << "the emission ended without calling slot " << missed;
  }

  void check_counts(const char* where) const {
    const std::size_t n = model_.connected_stored();
    FUZZ_CHECK(signal_->num_slots() == n && signal_->empty() == (n == 0))
        << where << ": num_slots " << signal_->num_slots() << ", empty " << signal_->empty() << ", model "
        << n;
    for (std::size_t id = 0; id < handles_.size(); ++id) {
      FUZZ_CHECK(handles_[id].connected() == model_.entries[id].connected)
          << where << ": slot " << id << (handles_[id].connected() ? " connected" : " not connected");
      FUZZ_CHECK(!model_.entries[id].connected || handles_[id].blocked() == model_.entries[id].blocked)
          << where << ": slot " << id << (handles_[id].blocked() ? " blocked" : " not blocked");
    }
  }

  FuzzedDataProvider& in_;
  model model_;
  std::unique_ptr<tracked> objects_[objects];
  zs::scoped_connection holders_[holders];
  int holder_id_[holders] = {-1, -1, -1, -1};
  bool holder_released_[holders] = {false, false, false, false};
  std::vector<zs::connection> handles_;  // by id, not controlling
  std::unique_ptr<Signal> signal_;
  int next_argument_ = 1;
  long calls_ = 0;
};

template <class Signal>
void run(FuzzedDataProvider& in) {
  harness<Signal> h(in);
  while (in.remaining_bytes() > 0) {
    try {
      h.top_step();
    } catch (const slot_exception&) {
      FUZZ_CHECK(false) << "an exception escaped to the top though every emission there catches it";
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      run<zs::signal<void(int)>>(in);
      break;
    case 1:
      run<zs::signal<int(int)>>(in);
      break;
    case 2:
      run<zs::signal<int(int), zs::optional_last_value<int>>>(in);
      break;
    default:
      run<zs::signal<int(int), until_stop>>(in);
      break;
  }
  return 0;
}
