/*
 * Checks that an old_value holds one reference-counted copy of an object, which make_old passes on
 * to an old_pointer and old_ptr<T> reads with its type checked. The empty state is followed
 * through the same steps. Lifetimes are observed through use_count and through a static count of
 * live instances, which has to be zero when the lifetime test begins.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "zorvic/contract/old.hpp"

namespace {

using zorvic::contract::make_old;
using zorvic::contract::null_old;
using zorvic::contract::old_pointer;
using zorvic::contract::old_ptr;
using zorvic::contract::old_value;

// Counts its live instances, to see when the shared copy dies.
struct tracked {
  static int alive;
  int value;
  explicit tracked(int v) : value(v) { ++alive; }
  // Copies count too, and with no move constructor declared, moves also come here, so the
  // destructor's decrement always has its match.
  tracked(const tracked& o) : value(o.value) { ++alive; }
  ~tracked() { --alive; }
};
int tracked::alive = 0;

TEST(old_value, sizes_are_two_and_three_words) {
  // On i386 the expected sizes are 8 and 12 bytes, otherwise 16 and 24.
  const std::size_t word = std::string(ZORVIC_ARCH_NAME) == "i386" ? 4 : 8;
  EXPECT_EQ(sizeof(void*), word);
  EXPECT_EQ(sizeof(old_value), 2 * word);
  EXPECT_EQ(sizeof(old_pointer), 3 * word);
}

TEST(old_value, null_old_and_make_old_of_it_are_empty) {
  const old_value none = null_old();
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.use_count(), 0);
  EXPECT_EQ(none.get<int>(), nullptr);
  const old_pointer p = make_old(none);
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(p.virtual_object(), nullptr);
  EXPECT_EQ(p.get<int>(), nullptr);
}

TEST(old_value, copies_share_one_copy_that_outlives_the_old_value) {
  ASSERT_EQ(tracked::alive, 0);
  const tracked source(7);
  old_pointer p;
  {
    const old_value v(source);
    EXPECT_EQ(tracked::alive, 2);  // the source and the one copy
    const old_value again(v);
    // Equal addresses show that copying an old_value adds a holder, not another tracked.
    EXPECT_EQ(again.get<tracked>(), v.get<tracked>());
    EXPECT_EQ(v.use_count(), 2);
    p = make_old(v);
    EXPECT_EQ(v.use_count(), 3);
    EXPECT_EQ(p.get<tracked>(), v.get<tracked>());
  }
  // The old_value went first; the old_pointer keeps the copy alive.
  EXPECT_EQ(tracked::alive, 2);
  ASSERT_NE(p.get<tracked>(), nullptr);
  EXPECT_EQ(p.get<tracked>()->value, 7);
  // v and again are gone, so the count has dropped from 3 to 1, and p is the last holder.
  EXPECT_EQ(p.value().use_count(), 1);
  // Dropping the last holder destroys the copy, and only source stays alive.
  p = old_pointer();
  EXPECT_EQ(tracked::alive, 1);
}

TEST(old_value, make_old_with_virtual_object_and_typed_access) {
  auto* v = reinterpret_cast<zorvic::contract::virtual_*>(0x1000);  // only passed through
  const old_value copy(std::string("before"));
  const old_pointer p = make_old(v, copy);
  EXPECT_EQ(p.virtual_object(), v);
  EXPECT_EQ(*p.get<std::string>(), "before");
  EXPECT_EQ(p.get<int>(), nullptr);  // not the type of the copy

  old_ptr<std::string> typed = p;
  EXPECT_TRUE(typed);
  EXPECT_EQ(*typed, "before");
  EXPECT_EQ(typed->size(), 6u);
  old_ptr<std::string> oldof = ZORVIC_CONTRACT_OLDOF(std::string("x"));
  EXPECT_EQ(*oldof, "x");

  // A wrong type throws here, whereas get<int>() on the same pointer gives null.
  EXPECT_THROW(old_ptr<int> wrong = p, std::bad_cast);
  // An empty pointer has no type to mismatch, so this conversion succeeds and gives an empty
  // old_ptr.
  old_ptr<int> empty = make_old(null_old());
  EXPECT_FALSE(empty);
}

}  // namespace
