// connection and scoped_connection: connected/blocked states, controlling handles, the single
// notification of a broken connection.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "core_support.hpp"

namespace zorvic_signals_test {
namespace {

// A fresh, unattached connection whose owner notification the test counts.
struct counted_connection {
  test_slot slot;
  // The connection's record stores this counter's address, so the struct must stay where it was
  // built; a copy's notifications would still go to the original counter.
  notification_counter counter;
  zs::connection handle;  // not controlling
  counted_connection() {
    slot.make();
    handle = slot.watch();
    // Each handle has its own controlling flag and copies inherit it. Clearing it here gives the
    // tests plain copies that they make controlling on request.
    handle.set_controlling(false);
    slot.watch().set_controlling(false);  // the slot data must not break it when the test ends
    counter.attach(handle);
  }
};

TEST(connection, default_handle_is_empty) {
  const zs::connection a;
  const zs::connection b;
  EXPECT_FALSE(a.connected());
  EXPECT_TRUE(a.blocked());
  EXPECT_TRUE(a == b);
  // Neither of two empty handles orders before the other, which agrees with their being equal.
  EXPECT_FALSE(a < b);
  EXPECT_EQ(a.get_connection(), nullptr);
  zs::connection c;
  c.block();  // no record: nothing to do
  c.unblock();
  c.disconnect();
  EXPECT_TRUE(c.blocked());
}

TEST(connection, disconnect_notifies_once) {
  counted_connection c;
  ASSERT_TRUE(c.handle.connected());
  c.handle.disconnect();
  c.handle.disconnect();
  // The copy is made after the break and shares the same record, so its disconnect() finds nothing
  // left to notify.
  const zs::connection copy(c.handle);
  copy.disconnect();
  EXPECT_FALSE(c.handle.connected());
  EXPECT_FALSE(copy.connected());
  EXPECT_EQ(c.counter.calls, 1);
}

TEST(connection, copies_of_a_controlling_handle_control_too) {
  for (const bool destroy_copy : {true, false}) {
    SCOPED_TRACE(destroy_copy ? "destroying the copy" : "destroying the original");
    counted_connection c;
    // Both handles live on the heap so that the loop can choose which one is destroyed first.
    auto original = std::make_unique<zs::connection>(c.handle);
    original->set_controlling(true);
    auto copy = std::make_unique<zs::connection>(*original);
    (destroy_copy ? copy : original).reset();
    // Controlling handles are not counted: the first one to go breaks the connection, even while
    // another still exists.
    EXPECT_EQ(c.counter.calls, 1);
    EXPECT_FALSE(c.handle.connected());
    (destroy_copy ? original : copy)->set_controlling(false);
  }
}

TEST(connection, non_controlling_handle_leaves_the_connection) {
  counted_connection c;
  { const zs::connection copy(c.handle); }
  EXPECT_TRUE(c.handle.connected());
  EXPECT_EQ(c.counter.calls, 0);
}

TEST(connection, assigning_to_a_controlling_handle_breaks_its_connection) {
  counted_connection first;
  counted_connection second;
  zs::connection h(first.handle);
  h.set_controlling(true);
  h = second.handle;  // takes over second's value, including its controlling flag (false)
  EXPECT_EQ(first.counter.calls, 1);
  EXPECT_TRUE(h == second.handle);
  EXPECT_TRUE(second.handle.connected());
  const zs::connection& same = h;
  // h took over the false flag above, so this covers only a plain handle; the table in the next
  // test adds controlling and scoped ones.
  h = same;  // self-assignment keeps the connection
  EXPECT_TRUE(second.handle.connected());
}

// Both handle kinds, assigned to themselves (through each assignment), in every state of the
// flags: nothing changes.
TEST(connection, self_assignment_changes_nothing) {
  struct row {
    const char* name;
    bool controlling;
    bool scoped;
    bool released;
    int through;  // 0: from the same kind, 1: from the connection base, 2: by moving
  };
  const row rows[] = {
      {"controlling connection", true, false, false, 0},
      {"plain connection", false, false, false, 0},
      {"scoped connection", true, true, false, 0},
      {"scoped connection from its base", true, true, false, 1},
      {"scoped connection moved to itself", true, true, false, 2},
      {"released scoped connection", false, true, true, 0},
      {"released scoped connection from its base", false, true, true, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    counted_connection c;
    if (r.scoped) {
      zs::scoped_connection h(c.handle);
      h.set_controlling(r.controlling);
      // Releasing before the assignment lets the final count show whether the released flag
      // survived it.
      if (r.released) h.release();
      zs::scoped_connection& same = h;
      if (r.through == 0) h = same;
      // Assigning a plain connection normally makes the target scoped again. For a released handle
      // assigned to itself that would bring the duty back, and the final count would be 1 instead
      // of 0.
      if (r.through == 1) h = static_cast<const zs::connection&>(same);
      // A move normally empties its source; here that would leave h without its link and fail the
      // comparison below.
      if (r.through == 2) h = std::move(same);
      EXPECT_TRUE(c.handle.connected());
      EXPECT_TRUE(h == c.handle);
      EXPECT_EQ(c.counter.calls, 0);
    } else {
      zs::connection h(c.handle);
      h.set_controlling(r.controlling);
      const zs::connection& same = h;
      h = same;
      EXPECT_TRUE(c.handle.connected());
      EXPECT_TRUE(h == c.handle);
      EXPECT_EQ(c.counter.calls, 0);
    }
    // Still in charge afterwards: an unreleased scoped or a controlling handle breaks it when it
    // goes.
    EXPECT_EQ(c.counter.calls, (r.scoped && !r.released) || r.controlling ? 1 : 0);
  }
}

TEST(connection, blocking_is_independent_of_connected) {
  counted_connection c;
  EXPECT_FALSE(c.handle.blocked());
  c.handle.block(true);
  EXPECT_TRUE(c.handle.blocked());
  EXPECT_TRUE(c.handle.connected());
  c.handle.unblock();
  EXPECT_FALSE(c.handle.blocked());
  c.handle.block(false);
  EXPECT_FALSE(c.handle.blocked());
  c.handle.disconnect();
  c.handle.unblock();
  EXPECT_TRUE(c.handle.blocked());  // broken: blocked whatever the flag says
  // The record's own flag was cleared by unblock(), so the true result above comes from the broken
  // state alone.
  EXPECT_FALSE(c.handle.get_connection()->blocked);
}

TEST(connection, compares_and_orders_by_record) {
  counted_connection a;
  counted_connection b;
  const zs::connection a2(a.handle);
  EXPECT_TRUE(a.handle == a2);
  EXPECT_FALSE(a.handle == b.handle);
  EXPECT_TRUE(a.handle != b.handle);
  // For two different records exactly one of the two orders holds, so the results must differ.
  EXPECT_NE(a.handle < b.handle, b.handle < a.handle);
  EXPECT_FALSE(a.handle < a2);
  // The order follows the record addresses, which can change from run to run, so the expected
  // result is computed here instead of being fixed.
  const bool a_first = a.handle.get_connection().get() < b.handle.get_connection().get();
  EXPECT_EQ(a.handle < b.handle, a_first);
}

TEST(connection, swap_exchanges_link_and_control) {
  counted_connection a;
  zs::connection x(a.handle);
  x.set_controlling(true);
  zs::connection y;
  // y receives both the link and the controlling flag; x is left empty and its destruction no
  // longer affects a.
  x.swap(y);
  EXPECT_FALSE(x.connected());
  EXPECT_TRUE(y == a.handle);
  {
    zs::connection gone;
    // Unqualified on purpose of lookup: argument-dependent lookup finds the swap that goes with
    // the handle type. Afterwards y is empty and gone holds the controlling link.
    swap(gone, y);
  }  // the controlling flag moved along and breaks it
  EXPECT_EQ(a.counter.calls, 1);
}

TEST(scoped_connection, breaks_on_destruction_unless_released) {
  {
    counted_connection c;
    { const zs::scoped_connection scoped(c.handle); }
    EXPECT_EQ(c.counter.calls, 1);
  }
  {
    counted_connection c;
    zs::connection kept;
    {
      zs::scoped_connection scoped(c.handle);
      // release() gives up the duty to disconnect but returns a handle to the same connection,
      // which outlives the scoped one.
      kept = scoped.release();
    }
    EXPECT_TRUE(kept.connected());
    EXPECT_TRUE(kept == c.handle);
    EXPECT_EQ(c.counter.calls, 0);
  }
}

TEST(scoped_connection, release_keeps_the_controlling_flag) {
  counted_connection c;
  zs::connection controlling(c.handle);
  controlling.set_controlling(true);
  zs::scoped_connection scoped(controlling);
  // The scoped handle has already copied the flag, so clearing it here leaves only the scoped
  // handle and what it releases in control.
  controlling.set_controlling(false);
  {
    const zs::connection plain = scoped.release();
    EXPECT_EQ(c.counter.calls, 0);
  }  // the copy is controlling, as the scoped handle was
  EXPECT_EQ(c.counter.calls, 1);
  // release() dropped only the scoped duty; the handle still carried its controlling flag until
  // this call.
  scoped.set_controlling(false);
}

TEST(scoped_connection, copy_takes_the_released_flag) {
  counted_connection c;
  zs::scoped_connection scoped(c.handle);
  // The returned handle is dropped at once, which breaks nothing because it is not controlling.
  scoped.release();
  { const zs::scoped_connection copy(scoped); }
  EXPECT_EQ(c.counter.calls, 0);
}

TEST(scoped_connection, assignment_breaks_the_previous_value) {
  struct row {
    const char* name;
    bool release_first;
    bool from_scoped;
    int expected_first_calls;
  };
  const row rows[] = {
      {"from connection", false, false, 1},
      {"from connection, previous released", true, false, 0},
      {"from scoped", false, true, 1},
      {"from scoped, previous released", true, true, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    counted_connection first;
    counted_connection second;
    {
      zs::scoped_connection scoped(first.handle);
      if (r.release_first) scoped.release();
      if (r.from_scoped) {
        zs::scoped_connection other(second.handle);
        // other dies at the end of this block. Being released it leaves second alone, so the last
        // count reflects only what the target does.
        other.release();
        scoped = other;  // takes over other's released flag
      } else {
        // In the second row the target was released, so first stays at 0, but this assignment
        // makes it scoped again and second ends at 1.
        scoped = second.handle;
      }
      // Read while scoped is still alive, so a count of 1 can only come from the assignment
      // itself.
      EXPECT_EQ(first.counter.calls, r.expected_first_calls);
      EXPECT_TRUE(scoped == second.handle);
    }
    // A released right-hand side stays released in the target; a plain one makes it scoped.
    EXPECT_EQ(second.counter.calls, r.from_scoped ? 0 : 1);
  }
}

TEST(scoped_connection, swap_exchanges_the_released_flag) {
  counted_connection a;
  counted_connection b;
  {
    zs::scoped_connection x(a.handle);
    zs::scoped_connection y(b.handle);
    y.release();
    x.swap(y);  // x: b, released; y: a, scoped
  }
  // The flags travel with the links. If only the links were exchanged, x would still be scoped and
  // break b, while a would survive.
  EXPECT_EQ(a.counter.calls, 1);
  EXPECT_EQ(b.counter.calls, 0);
}

TEST(scoped_connection, moving_hands_the_duty_over) {
  // Standard containers such as std::vector move elements on reallocation only if the move cannot
  // throw; otherwise they copy copyable types, and a destroyed scoped original would break the
  // connection.
  static_assert(std::is_nothrow_move_constructible<zs::scoped_connection>::value, "noexcept move");
  static_assert(std::is_nothrow_move_assignable<zs::scoped_connection>::value, "noexcept move");
  for (const bool released : {false, true}) {
    SCOPED_TRACE(released ? "released" : "scoped");
    counted_connection c;
    // On the heap, so the source can be destroyed while the target still holds the connection.
    auto source = std::make_unique<zs::scoped_connection>(c.handle);
    if (released) source->release();
    zs::scoped_connection target(std::move(*source));
    EXPECT_FALSE(source->connected());  // empty
    EXPECT_TRUE(*source == zs::connection());
    source.reset();  // released: breaks nothing
    EXPECT_EQ(c.counter.calls, 0);
    EXPECT_TRUE(target == c.handle);
    { const zs::scoped_connection last(std::move(target)); }
    // target was emptied by the second move, so last alone decides: it breaks the connection once,
    // or not at all if the released flag came along through both moves.
    EXPECT_EQ(c.counter.calls, released ? 0 : 1);
  }
}

TEST(scoped_connection, move_assignment_breaks_the_previous_value) {
  counted_connection first;
  counted_connection second;
  {
    zs::scoped_connection target(first.handle);
    zs::scoped_connection source(second.handle);
    target = std::move(source);
    // The old connection goes during the assignment, not when the target is destroyed.
    EXPECT_EQ(first.counter.calls, 1);
    EXPECT_FALSE(source.connected());
    EXPECT_TRUE(target == second.handle);
    source = zs::scoped_connection();  // the moved-from handle is usable and breaks nothing
    EXPECT_EQ(second.counter.calls, 0);
  }
  // Only target still held second, so leaving the scope breaks it exactly once.
  EXPECT_EQ(second.counter.calls, 1);
}

TEST(scoped_connection, std_swap_keeps_both_connections) {
  counted_connection a;
  counted_connection b;
  {
    zs::scoped_connection x(a.handle);
    zs::scoped_connection y(b.handle);
    // std::swap moves x into a temporary, y into x and the temporary into y. Each assignment
    // target has just been emptied by a move, so there is no previous connection to break.
    std::swap(x, y);
    EXPECT_TRUE(x == b.handle);
    EXPECT_TRUE(y == a.handle);
    EXPECT_EQ(a.counter.calls + b.counter.calls, 0);
  }
  // Each handle now breaks the connection it received: y breaks a and x breaks b.
  EXPECT_EQ(a.counter.calls, 1);
  EXPECT_EQ(b.counter.calls, 1);
}

}  // namespace
}  // namespace zorvic_signals_test
