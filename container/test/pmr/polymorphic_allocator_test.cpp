// polymorphic_allocator in the standard containers: the memory comes from the given resource, and
// elements that take an allocator get the container's resource.
#include <gtest/gtest.h>

#include <memory>
#include <scoped_allocator>
#include <string>
#include <utility>

#include "counting_resource.hpp"
#include "zorvic/container/pmr/containers.hpp"
#include "zorvic/container/pmr/monotonic_buffer_resource.hpp"
#include "zorvic/container/pmr/polymorphic_allocator.hpp"
#include "zorvic/container/pmr/unsynchronized_pool_resource.hpp"

namespace {

using namespace zorvic_test;
template <class T>
using alloc_of = pmr::polymorphic_allocator<T>;

// Strings made from this must hold a heap block, so the resource they use shows in the block
// counts and in the pool totals further down.
const char long_text[] = "a string far too long for the small-string buffer of any library";

TEST(polymorphic_allocator, vector_takes_its_memory_from_the_resource) {
  counting_resource up;
  {
    pmr::vector<double> v(&up);
    for (int i = 0; i < 100; ++i) v.push_back(i);
    EXPECT_EQ(v.get_allocator().resource(), &up);
    ASSERT_FALSE(up.calls.empty());
    for (const call& c : up.calls) {
      if (c.kind == call::allocate) {
        EXPECT_EQ(c.alignment, alignof(double));
      }
    }
    EXPECT_EQ(v[99], 99.0);
  }
  EXPECT_EQ(up.live_blocks(), 0u);
}

TEST(polymorphic_allocator, node_containers_and_strings) {
  counting_resource up;
  {
    pmr::list<int> l(&up);
    pmr::map<int, int> m(&up);
    pmr::set<int> s(&up);
    pmr::unordered_map<int, int> u(&up);
    pmr::string str(long_text, &up);
    pmr::deque<int> d(&up);
    pmr::forward_list<int> f(&up);
    for (int i = 0; i < 50; ++i) {
      l.push_back(i);
      m[i] = 2 * i;
      s.insert(i);
      u.emplace(i, i);
      d.push_front(i);
      f.push_front(i);
    }
    EXPECT_EQ(m[7], 14);
    EXPECT_EQ(str, long_text);
    // Five node-based containers with 50 elements each make 250 nodes; the string, the deque's
    // blocks and the hash buckets come on top. 200 is a loose floor that does not depend on a
    // library's bookkeeping.
    EXPECT_GT(up.live_blocks(), 200u);
  }
  EXPECT_EQ(up.live_blocks(), 0u);
}

TEST(polymorphic_allocator, nested_containers_get_the_outer_resource) {
  counting_resource up;
  pmr::map<pmr::string, pmr::vector<pmr::string>> m(&up);
  // Both temporaries, the key and the string made from long_text, sit on the default resource.
  // What the map stores is built anew with its own resource, which the loop below confirms.
  m[pmr::string(long_text)].push_back(long_text);
  m.emplace(pmr::string("k2"), pmr::vector<pmr::string>(2, pmr::string(long_text)));
  m.try_emplace(pmr::string("k"), 3, pmr::string(long_text));
  pmr::vector<pmr::list<int>> vl(&up);
  // Makes a list of three sevens, with the resource added by the allocator; resize then appends
  // three empty lists that must get it as well.
  vl.emplace_back(3, 7);
  vl.resize(4);
  for (auto& kv : m) {
    EXPECT_EQ(kv.first.get_allocator().resource(), &up);
    EXPECT_EQ(kv.second.get_allocator().resource(), &up);
    for (const auto& s : kv.second) EXPECT_EQ(s.get_allocator().resource(), &up);
  }
  for (const auto& l : vl) EXPECT_EQ(l.get_allocator().resource(), &up);
  EXPECT_EQ(vl[0].size(), 3u);
  // A copy made with the copy constructor takes the default resource; one given a resource keeps it.
  pmr::vector<pmr::string> copy(m.begin()->second);
  EXPECT_EQ(copy.get_allocator().resource(), pmr::get_default_resource());
  pmr::vector<pmr::string> placed(m.begin()->second, &up);
  EXPECT_EQ(placed.get_allocator().resource(), &up);
  EXPECT_EQ(placed[0].get_allocator().resource(), &up);
  counting_resource other;
  pmr::map<pmr::string, pmr::vector<pmr::string>> copied(m, &other);
  for (auto& kv : copied) {
    EXPECT_EQ(kv.first.get_allocator().resource(), &other);
    for (const auto& s : kv.second) EXPECT_EQ(s.get_allocator().resource(), &other);
  }
  // Nothing propagates: assignment between resources copies the elements into the target's.
  pmr::vector<pmr::string> target(&other);
  // The two resources differ, so the buffer cannot be taken over although the source is an rvalue:
  // it has to go back to `up`. The strings are constructed one by one in memory from `other`.
  target = std::move(placed);
  EXPECT_EQ(target.get_allocator().resource(), &other);
  EXPECT_EQ(target[0].get_allocator().resource(), &other);
  EXPECT_EQ(target[0], long_text);
}

// The two ways a type can take the allocator: after allocator_arg, or last.
struct takes_first {
  using allocator_type = alloc_of<char>;
  takes_first(std::allocator_arg_t, const allocator_type& a, int v) : resource(a.resource()), value(v) {}
  pmr::memory_resource* resource;
  int value;
};
struct takes_last {
  using allocator_type = alloc_of<char>;
  takes_last(int v, const allocator_type& a) : resource(a.resource()), value(v) {}
  pmr::memory_resource* resource;
  int value;
};

TEST(polymorphic_allocator, uses_allocator_construction) {
  counting_resource up;
  alloc_of<int> a(&up);
  // Only 5 is passed; new_object puts allocator_arg and the allocator in front of it.
  // delete_object then destroys the object and returns its memory.
  auto* f = a.new_object<takes_first>(5);
  EXPECT_EQ(f->resource, &up);
  EXPECT_EQ(f->value, 5);
  a.delete_object(f);
  auto* l = a.new_object<takes_last>(6);
  EXPECT_EQ(l->resource, &up);
  a.delete_object(l);
  // A pair has no allocator_type of its own, so the allocator is added to the arguments of each
  // half that takes one: first is built from (allocator_arg, a, 1), second is a plain 2.
  auto* p = a.new_object<std::pair<takes_first, int>>(std::piecewise_construct, std::forward_as_tuple(1),
                                                      std::forward_as_tuple(2));
  EXPECT_EQ(p->first.resource, &up);
  a.delete_object(p);
  // The same must hold without piecewise_construct: 3 becomes the int and 4 becomes takes_last(4,
  // a).
  auto* q = a.new_object<std::pair<int, takes_last>>(3, 4);
  EXPECT_EQ(q->second.resource, &up);
  a.delete_object(q);
  EXPECT_EQ(up.live_blocks(), 0u);
}

TEST(polymorphic_allocator, equality_follows_the_resources) {
  counting_resource a, b;
  EXPECT_TRUE(alloc_of<int>(&a) == alloc_of<double>(&a));
  EXPECT_TRUE(alloc_of<int>(&a) != alloc_of<int>(&b));
  alloc_of<int> x(&a);
  alloc_of<long> y(x);
  EXPECT_EQ(y.resource(), &a);
  EXPECT_EQ(alloc_of<int>().resource(), pmr::get_default_resource());
  // x itself stays on `a`, but a container copying its allocator is answered with the default
  // resource; this is what gives `copy` its resource in the nested test.
  EXPECT_EQ(x.select_on_container_copy_construction().resource(), pmr::get_default_resource());
  using traits = std::allocator_traits<alloc_of<int>>;
  // With propagation off and unequal allocators possible, a container must compare resources
  // before it takes over another's buffer.
  static_assert(!traits::propagate_on_container_copy_assignment::value, "no propagation");
  static_assert(!traits::propagate_on_container_move_assignment::value, "no propagation");
  static_assert(!traits::propagate_on_container_swap::value, "no propagation");
  static_assert(!traits::is_always_equal::value, "resources differ");
}

TEST(polymorphic_allocator, bytes_and_objects) {
  counting_resource up;
  pmr::polymorphic_allocator<> a(&up);
  void* raw = a.allocate_bytes(40);
  EXPECT_EQ(up.calls.back(), alloc(40, align));
  a.deallocate_bytes(raw, 40);
  int* ints = a.allocate_object<int>(10);
  EXPECT_EQ(up.calls.back(), alloc(10 * sizeof(int), alignof(int)));
  a.deallocate_object(ints, 10);
  // The count times sizeof(int) does not fit in size_t. This has to be caught before the product
  // is formed, or a wrapped, far too small size would be requested.
  EXPECT_THROW(a.allocate_object<int>(std::size_t(-1) / 2), std::bad_array_new_length);
}

TEST(polymorphic_allocator, containers_on_the_library_resources) {
  pmr::unsynchronized_pool_resource pool;
  pmr::map<int, pmr::string> m(&pool);
  for (int i = 0; i < 1000; ++i) m.emplace(i, long_text);
  m.clear();
  std::size_t cached = 0;  // the nodes and the strings went back to their pools
  for (std::size_t i = 0; i < pool.pool_count(); ++i) cached += pool.pool_cached_blocks(i);
  // 1000 nodes plus 1000 string buffers make 2000 freed blocks; the pools may also hold blocks
  // that were never served, hence a lower bound.
  EXPECT_GE(cached, 2000u);
  pmr::monotonic_buffer_resource arena;
  pmr::vector<int> v(&arena);
  for (int i = 0; i < 1000; ++i) v.push_back(i);
  EXPECT_EQ(v[999], 999);
}

}  // namespace
