// A user's program on zorvic_signals: connect, emit through the default, the optional and a
// custom combiner, groups, blocking, disconnect, scoped and tracked connections. <cstdio> and
// <memory> come first, as in the program that found the layout fault under Windows.
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "expect.h"
#include "zorvic/signals.hpp"

namespace zs = zorvic::signals;

namespace {

// Adds up the results: a combiner of the program's own.
struct total {
  using result_type = long;
  template <class It>
  long operator()(It first, It last) const {
    long sum = 0;
    while (first != last) sum += *first++;
    return sum;
  }
};

struct counter : zs::trackable {
  int seen = 0;
  void add(int x) { seen += x; }
};

}  // namespace

int main() {
  zs::signal<int(int)> plain;
  plain.connect([](int p) { return p; });
  EXPECT(plain(5) == 5);
  zs::connection doubled = plain.connect([](int p) { return 2 * p; });
  EXPECT(plain(5) == 10);  // the last slot's result
  EXPECT(plain.num_slots() == 2);
  doubled.disconnect();
  EXPECT(!doubled.connected());
  EXPECT(plain(5) == 5);

  zs::signal<int(int), zs::optional_last_value<int>> lenient;
  EXPECT(!lenient(3).has_value());
  lenient.connect([](int p) { return p + 1; });
  EXPECT(lenient(3) == std::optional<int>(4));

  zs::signal<int(int), total> summed;
  summed.connect([](int p) { return p - 1; });
  summed.connect([](int p) { return p * 3; });
  summed.connect([](int p) { return p + 1; });
  EXPECT(summed(4) == 3 + 12 + 5);

  // Calling order: front, named groups by key, back; a blocked slot is skipped.
  std::vector<int> order;
  zs::signal<void()> ordered;
  ordered.connect([&order] { order.push_back(3); });
  ordered.connect(1, [&order] { order.push_back(2); });
  ordered.connect(0, [&order] { order.push_back(1); });
  zs::connection first = ordered.connect([&order] { order.push_back(0); }, zs::front);
  ordered();
  EXPECT((order == std::vector<int>{0, 1, 2, 3}));
  first.block();
  order.clear();
  ordered();
  EXPECT((order == std::vector<int>{1, 2, 3}));
  ordered.disconnect(1);
  order.clear();
  ordered();
  EXPECT((order == std::vector<int>{1, 3}));

  zs::signal<void(int)> changed;
  {
    zs::scoped_connection scoped = changed.connect([](int) {});
    EXPECT(changed.num_slots() == 1);
  }
  EXPECT(changed.empty());
  auto c = std::make_unique<counter>();
  changed.connect({&counter::add, c.get()});
  changed(2);
  changed(3);
  EXPECT(c->seen == 5);
  c.reset();  // the tracked slot goes with its object
  EXPECT(changed.empty());
  changed(4);

  bool threw = false;
  try {
    zs::signal<int()> none;
    none();
  } catch (const zs::no_slots_error&) {
    threw = true;
  }
  EXPECT(threw);
  return expect_status();
}
