// Signals and slots: calling order, combiners, blocking, and slots that disconnect themselves
// when the object they are bound to goes away.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "zorvic/signals.hpp"

namespace {

namespace zs = zorvic::signals;

// The trackable base ties connections to the object's lifetime, so a slot bound to a plain pointer
// goes away with the display.
struct display : zs::trackable {
  std::string name;
  explicit display(std::string n) : name(std::move(n)) {}
  void show(int value) { std::cout << "  " << name << " shows " << value << '\n'; }
};

// A combiner: the largest result of all slots.
struct maximum {
  using result_type = int;
  template <class It>
  int operator()(It first, It last) const {
    // With no slot the loop does not run and 0 is returned.
    int best = 0;
    for (; first != last; ++first) best = *first > best ? *first : best;
    return best;
  }
};

}  // namespace

void tour_signals() {
  zs::signal<void(int)> changed;
  changed.connect([](int v) { std::cout << "  back slot got " << v << '\n'; });
  // The slots are connected in the order back, front, group 1, group 0, so the order printed comes
  // from position and group number, not from the time of connecting.
  changed.connect([](int v) { std::cout << "  front slot got " << v << '\n'; }, zs::front);
  changed.connect(1, [](int v) { std::cout << "  group 1 got " << v << '\n'; });
  changed.connect(0, [](int v) { std::cout << "  group 0 got " << v << '\n'; });
  std::cout << "emitting 7 to " << changed.num_slots() << " slots:\n";
  changed(7);

  auto panel = std::make_unique<display>("panel");
  // The slot is built from a member function and a raw pointer; panel keeps ownership.
  zs::connection c = changed.connect({&display::show, panel.get()});
  // A blocked slot is skipped by an emission but stays connected, so unblock is enough to bring it
  // back.
  c.block();
  std::cout << "panel connected but blocked, emitting 8:\n";
  changed(8);
  c.unblock();
  std::cout << "unblocked, emitting 9:\n";
  changed(9);
  // Destroying the display drops its slot, so c reports false and the four lambdas remain.
  panel.reset();
  std::cout << "panel destroyed: connected=" << std::boolalpha << c.connected() << ", slots left "
            << changed.num_slots() << '\n';

  {
    // Needs a name: a temporary would disconnect at the end of the statement. The count is 5 in
    // here and 4 after the block.
    const zs::scoped_connection scoped = changed.connect([](int) {});
    std::cout << "inside a scope with a scoped_connection: " << changed.num_slots() << " slots\n";
  }
  std::cout << "after the scope: " << changed.num_slots() << " slots\n";

  zs::signal<int(int), maximum> votes;
  votes.connect([](int x) { return x + 1; });
  votes.connect([](int x) { return x * 3; });
  votes.connect([](int x) { return x - 2; });
  // The slots return 6, 15 and 3, so the combiner gives 15.
  std::cout << "maximum of three slots for 5: " << votes(5) << '\n';

  zs::signal<int(int), zs::optional_last_value<int>> asked;
  std::cout << "optional_last_value with no slot: " << (asked(1) ? "a value" : "empty");
  asked.connect([](int x) { return x * 2; });
  // The dereference is valid because a slot is now connected; it prints 42.
  std::cout << ", with one: " << *asked(21) << '\n';

  std::vector<zs::scoped_connection> owned;
  // Each scoped_connection is moved into the vector and keeps its slot until clear destroys it: 7
  // slots, then 4 again.
  for (int i = 0; i < 3; ++i) owned.push_back(changed.connect([](int) {}));
  std::cout << "three scoped_connections kept in a vector: " << changed.num_slots() << " slots";
  owned.clear();
  std::cout << ", after clearing it: " << changed.num_slots() << '\n';

  changed.disconnect_all_slots();
  zs::connection second;
  // Captured by reference because second is assigned only after this slot exists; it must hold its
  // connection before the signal is emitted.
  changed.connect([&second](int v) {
    std::cout << "  first slot got " << v << " and disconnects the second\n";
    // Disconnects a slot while the emission is still under way, which leaves one slot.
    second.disconnect();
  });
  second = changed.connect([](int v) { std::cout << "  second slot got " << v << '\n'; });
  std::cout << "emitting 10 to two slots:\n";
  changed(10);
  std::cout << "slots left: " << changed.num_slots() << '\n';
}
