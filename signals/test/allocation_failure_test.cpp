// Every allocation of a connect made to fail in turn: the signal, the slot and the tracked
// objects stay consistent, and nothing leaks (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "core_support.hpp"
#include "zorvic/signals.hpp"

namespace {

// The allocation (counted from 0) that fails; negative: none.
long fail_countdown = -1;

bool allocation_fails() {
  if (fail_countdown < 0) return false;
  return fail_countdown-- == 0;
}

// Arms the failure of the n-th allocation for the life of the object.
struct failing_allocation {
  explicit failing_allocation(long n) { fail_countdown = n; }
  ~failing_allocation() { fail_countdown = -1; }
  bool fired() const { return fail_countdown < 0; }
};

}  // namespace

// Not inlined: the compiler would otherwise pair the malloc and free it sees with the new and
// delete expressions around them and warn about a mismatch.
ZORVIC_NOINLINE void* operator new(std::size_t size) {
  if (allocation_fails()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
ZORVIC_NOINLINE void operator delete(void* p) noexcept { std::free(p); }
ZORVIC_NOINLINE void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zorvic_signals_test {
namespace {

using sig_t = zs::signal<void(int)>;

struct counter : zs::trackable {
  int calls = 0;
  void on(int) { ++calls; }
};

TEST(allocation_failure, create_connection_unbinds_what_it_bound) {
  bool succeeded = false;
  for (long n = 0; !succeeded && n < 100; ++n) {
    SCOPED_TRACE(n);
    object a, b, c;
    test_slot s;
    s.bind(a).bind(b).bind(c);
    std::weak_ptr<zd::basic_connection> record;
    try {
      const failing_allocation fail(n);
      s.make();
      succeeded = true;
    } catch (const std::bad_alloc&) {
      record = s.watch().get_connection();
      EXPECT_FALSE(s.is_active());
    }
    if (!succeeded) {
      // No object kept a handle: the record lives only as long as the slot's own.
      s.watch() = zs::connection();
      EXPECT_TRUE(record.expired());
    }
  }
  EXPECT_TRUE(succeeded);
}

TEST(allocation_failure, connect_leaves_signal_and_tracked_objects_consistent) {
  bool succeeded = false;
  for (long n = 0; !succeeded && n < 200; ++n) {
    SCOPED_TRACE(n);
    sig_t sig;
    counter before, tracked_a, tracked_b;
    sig.connect({&counter::on, &before});
    sig.connect(3, [](int) {});
    const std::size_t slots_before = sig.num_slots();
    try {
      const failing_allocation fail(n);
      sig.connect(5, sig_t::slot_type(&counter::on, &tracked_a).track(tracked_b));
      succeeded = true;
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(sig.num_slots(), slots_before);
    }
    sig(1);
    EXPECT_EQ(before.calls, 1);
    EXPECT_EQ(tracked_a.calls, succeeded ? 1 : 0);
    // The signal still works: another slot connects and is called.
    counter after;
    sig.connect(5, {&counter::on, &after});
    sig(2);
    EXPECT_EQ(after.calls, 1);
    EXPECT_EQ(sig.num_slots(), slots_before + (succeeded ? 2 : 1));
  }
  EXPECT_TRUE(succeeded);
}

TEST(allocation_failure, emission_and_deferred_removal_allocate_nothing) {
  sig_t sig;
  counter a, b;
  zs::connection ca = sig.connect({&counter::on, &a});
  sig.connect(7, {&counter::on, &b});
  sig.connect([&](int x) {
    if (x == 0) {
      sig(1);           // nested emission
      ca.disconnect();  // deferred removal
      sig.disconnect(7);
    }
  });
  {
    const failing_allocation fail(0);
    sig(0);
    EXPECT_FALSE(fail.fired());
  }
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(b.calls, 2);
  EXPECT_EQ(sig.num_slots(), 1u);
}

// A slot connected during an emission leaves the signal no room to note it in advance: the next
// emission, made while memory runs out, still calls every slot in order (and throws nothing);
// later ones too.
TEST(allocation_failure, emission_after_a_connect_made_during_an_emission) {
  sig_t sig;
  std::vector<int> log;
  sig.connect([&](int x) {
    log.push_back(1);
    if (x == 0) sig.connect([&](int) { log.push_back(2); });
  });
  sig(0);
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
  for (long n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    log.clear();
    {
      const failing_allocation fail(n);
      sig(1);
    }
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
  }
}

}  // namespace
}  // namespace zorvic_signals_test
