// trackable and slot_base: binding a connection into objects, breaking it when one of them goes,
// and the hand-over of the duty to break it.
#include <gtest/gtest.h>

#include <memory>

#include "core_support.hpp"

namespace zorvic_signals_test {
namespace {

TEST(slot_base, create_connection_binds_every_object_in_order) {
  object a, b, c;
  test_slot s;
  s.bind(a).bind(b).bind(c).make();
  EXPECT_TRUE(s.is_active());
  const auto record = s.watch().get_connection();
  // An assertion rather than an expectation, because the lines below dereference three list
  // entries.
  ASSERT_EQ(record->bound_objects.size(), 3u);
  auto it = record->bound_objects.begin();
  EXPECT_EQ(it++->object, static_cast<zs::trackable*>(&a));
  EXPECT_EQ(it++->object, static_cast<zs::trackable*>(&b));
  EXPECT_EQ(it->object, static_cast<zs::trackable*>(&c));
  // The record points back at the slot that made it. No signal has taken the connection, and
  // owner_data is null.
  EXPECT_EQ(record->owner, static_cast<zd::slot_base*>(&s));
  EXPECT_EQ(record->owner_data, nullptr);
  EXPECT_EQ(s.get_bound_objects().size(), 3u);
}

TEST(slot_base, default_slot_has_no_data_and_is_inactive) {
  const zd::slot_base s;
  EXPECT_EQ(s.get_data(), nullptr);
  EXPECT_FALSE(s.is_active());
}

TEST(slot_base, copies_share_the_data) {
  test_slot s;
  s.make();
  const zd::slot_base copy(s);
  // Copying and assigning both share one data block instead of cloning it, so the copies also
  // agree on whether the connection is active.
  EXPECT_EQ(copy.get_data(), s.get_data());
  zd::slot_base assigned;
  assigned = s;
  EXPECT_EQ(assigned.get_data(), s.get_data());
  EXPECT_TRUE(assigned.is_active());
}

TEST(slot_base, last_copy_of_the_data_breaks_an_unattached_connection) {
  object a;
  zs::connection handle;
  {
    test_slot s;
    s.bind(a).make();
    handle = s.watch();
    // A handle that does not control breaks nothing when it goes, so the break checked below must
    // come from the end of s, the last holder of the slot data.
    handle.set_controlling(false);
  }
  EXPECT_FALSE(handle.connected());
  // a no longer holds the connection: the record dies with the last outside handle.
  const std::weak_ptr<zd::basic_connection> record = handle.get_connection();
  // The weak pointer takes no share itself, so it shows whether this was the last one.
  handle = zs::connection();
  EXPECT_TRUE(record.expired());
}

TEST(trackable, destroying_one_bound_object_breaks_once_and_unbinds_the_others) {
  for (int dying = 0; dying < 3; ++dying) {
    SCOPED_TRACE(dying);
    auto objects = std::make_unique<object[]>(3);
    test_slot s;
    s.bind(objects[0]).bind(objects[1]).bind(objects[2]).make();
    notification_counter counter;
    counter.attach(s.watch());
    const std::weak_ptr<zd::basic_connection> record = s.watch().get_connection();

    // Ends one element while its storage and neighbours stay. The loop must build a new object
    // there before the array is deleted, or that element would be destroyed twice.
    objects[dying].~object();
    // The connection is bound to three objects, yet its break is reported once, whichever of them
    // dies.
    EXPECT_EQ(counter.calls, 1);
    EXPECT_FALSE(s.is_active());
    // Only the slot still holds the record: the surviving objects dropped their handles.
    s.watch() = zs::connection();
    EXPECT_TRUE(record.expired());
    ::new (&objects[dying]) object();
  }
}

TEST(trackable, copy_is_bound_to_nothing) {
  auto original = std::make_unique<object>();
  test_slot s;
  s.bind(*original).make();
  notification_counter counter;
  counter.attach(s.watch());
  {
    // Copying an object leaves its bindings behind, so destroying the copy, or a fresh object,
    // must not break the original's connection.
    const object copy(*original);
    object constructed;
  }
  EXPECT_TRUE(s.is_active());
  // The original still holds the binding, and its end gives the single notification.
  original.reset();
  EXPECT_EQ(counter.calls, 1);
}

TEST(trackable, assignment_breaks_every_connection_and_binds_nothing_new) {
  object target, source;
  test_slot s1, s2, s3;
  s1.bind(target).make();
  s2.bind(target).make();
  s3.bind(source).make();
  notification_counter c1, c2, c3;
  c1.attach(s1.watch());
  c2.attach(s2.watch());
  c3.attach(s3.watch());

  // Assignment drops the connections of the target, s1 and s2, and leaves the source's s3 alone.
  target = source;
  EXPECT_EQ(c1.calls, 1);
  EXPECT_EQ(c2.calls, 1);
  EXPECT_EQ(c3.calls, 0);
  EXPECT_FALSE(s1.is_active());
  EXPECT_TRUE(s3.is_active());

  // target is bound to nothing now (source's connection was not copied), and still usable.
  test_slot s4;
  s4.bind(target).make();
  notification_counter c4;
  c4.attach(s4.watch());
  const object& same = target;
  // Self-assignment gets no exception: it breaks the target's connections like any other
  // assignment.
  target = same;
  EXPECT_EQ(c4.calls, 1);
  EXPECT_EQ(c3.calls, 0);
}

TEST(trackable, object_bound_twice_holds_two_entries) {
  auto a = std::make_unique<object>();
  test_slot s;
  s.bind(*a).bind(*a).make();
  notification_counter counter;
  counter.attach(s.watch());
  const std::weak_ptr<zd::basic_connection> record = s.watch().get_connection();
  // Both entries refer to the same connection. The break must happen once, and both entries must
  // give up their share, or the record would outlive the handle dropped below.
  a.reset();
  EXPECT_EQ(counter.calls, 1);
  s.watch() = zs::connection();
  EXPECT_TRUE(record.expired());
}

TEST(trackable, explicit_disconnect_unbinds_every_object) {
  object a, b;
  test_slot s;
  s.bind(a).bind(b).make();
  const std::weak_ptr<zd::basic_connection> record = s.watch().get_connection();
  // Both objects are still alive here, so the record can expire only if disconnecting removed it
  // from them.
  s.watch().disconnect();
  s.watch() = zs::connection();
  EXPECT_TRUE(record.expired());
}

}  // namespace
}  // namespace zorvic_signals_test
