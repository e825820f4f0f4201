#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "zorvic/type_erasure/register_binding.hpp"

namespace {

namespace te = zorvic::type_erasure;
using te::detail::lookup_function_impl;
using te::detail::register_function_impl;
using key = std::vector<const std::type_info*>;

void f1() {}
void f2() {}
void f3() {}

// Tag types make keys no other test uses (each test may run in a fresh process or not).
template <int N>
struct tag {};

TEST(registry, a_key_never_registered_throws_bad_any_cast) {
  try {
    lookup_function_impl({&typeid(tag<0>)});
    ADD_FAILURE() << "no exception";
  } catch (const te::bad_any_cast& e) {
    EXPECT_STREQ(e.what(), "bad cast");
  }
  EXPECT_THROW(lookup_function_impl({&typeid(tag<0>), &typeid(int)}), std::bad_cast);
}

TEST(registry, the_first_registration_stays) {
  const key k{&typeid(tag<1>), &typeid(int)};
  register_function_impl(k, &f1);
  register_function_impl(k, &f2);
  EXPECT_EQ(lookup_function_impl(k), &f1);
  register_function_impl(key{&typeid(tag<1>), &typeid(int)}, &f3);  // an equal key, another vector
  EXPECT_EQ(lookup_function_impl(k), &f1);
}

TEST(registry, prefixes_are_distinct_keys_and_order_matters) {
  register_function_impl({&typeid(tag<2>)}, &f1);
  register_function_impl({&typeid(tag<2>), &typeid(long)}, &f2);
  register_function_impl({&typeid(long), &typeid(tag<2>)}, &f3);
  EXPECT_EQ(lookup_function_impl({&typeid(tag<2>)}), &f1);
  EXPECT_EQ(lookup_function_impl({&typeid(tag<2>), &typeid(long)}), &f2);
  EXPECT_EQ(lookup_function_impl({&typeid(long), &typeid(tag<2>)}), &f3);
  EXPECT_THROW(lookup_function_impl({&typeid(tag<2>), &typeid(long), &typeid(long)}), te::bad_any_cast);
  EXPECT_THROW(lookup_function_impl({&typeid(long)}), te::bad_any_cast);
}

TEST(registry, the_empty_key_and_a_null_function_are_valid) {
  register_function_impl({}, &f2);
  EXPECT_EQ(lookup_function_impl({}), &f2);
  register_function_impl({&typeid(tag<3>)}, nullptr);
  EXPECT_EQ(lookup_function_impl({&typeid(tag<3>)}), nullptr);  // found, though null
}

TEST(registry, keys_are_type_info_identities_not_names) {
  // Two type_info objects with one name would make two keys; the same object always one.
  const key k{&typeid(tag<4>)};
  register_function_impl(k, &f1);
  EXPECT_EQ(lookup_function_impl({&typeid(tag<4>)}), &f1);
}

int add(int a, int b) { return a + b; }
long add_long(long a, long b) { return a + b; }
std::string twice(const std::string& s) { return s + s; }

TEST(registry, typed_helper_keys_by_signature_and_types) {
  te::register_function<tag<5>, int>(&add);
  te::register_function<tag<5>, long>(&add_long);
  te::register_function<tag<5>>(&twice);
  EXPECT_EQ((te::lookup_function<int(int, int), tag<5>, int>()(2, 3)), 5);
  EXPECT_EQ((te::lookup_function<long(long, long), tag<5>, long>()(2, 5)), 7);
  EXPECT_EQ((te::lookup_function<std::string(const std::string&), tag<5>>()("ab")), "abab");
  // Same types, another signature: nothing.
  EXPECT_THROW((te::lookup_function<long(int, int), tag<5>, int>()), te::bad_any_cast);
}

TEST(registry_concurrency, first_use_from_many_threads_at_once) {
  constexpr int threads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> found{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() != threads) {
      }
      if (t % 2 == 0) register_function_impl({&typeid(tag<6>)}, &f1);
      try {
        if (lookup_function_impl({&typeid(tag<6>)}) == &f1) found.fetch_add(1);
      } catch (const te::bad_any_cast&) {  // a lookup before any registration
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(lookup_function_impl({&typeid(tag<6>)}), &f1);
  EXPECT_GE(found.load(), threads / 2);  // every registering thread finds it afterwards
}

template <int N>
void numbered() {}

TEST(registry_concurrency, lookups_succeed_while_registrations_proceed) {
  using fn = void (*)();
  const fn fns[] = {&numbered<0>, &numbered<1>, &numbered<2>, &numbered<3>};
  const key keys[] = {{&typeid(tag<10>)},
                      {&typeid(tag<10>), &typeid(int)},
                      {&typeid(tag<11>)},
                      {&typeid(int), &typeid(tag<10>)}};
  for (int i = 0; i < 4; ++i) register_function_impl(keys[i], fns[i]);

#if defined(ZORVIC_HAS_TSAN) || defined(ZORVIC_HAS_ASAN)
  constexpr int lookups = 5000;
#else
  constexpr int lookups = 100000;
#endif
  std::atomic<bool> stop{false};
  std::atomic<int> registrations{0};
  // The writer registers fresh keys (built from the addresses of its counter) and re-registers
  // the readers' keys with other functions, which must change nothing.
  std::thread writer([&] {
    std::vector<int> anchors(1 << 12);
    for (std::size_t i = 0; !stop.load(); ++i) {
      const auto* fake = reinterpret_cast<const std::type_info*>(&anchors[i % anchors.size()]);
      register_function_impl({&typeid(tag<12>), fake}, fns[i % 4]);
      register_function_impl(keys[i % 4], fns[(i + 1) % 4]);
      registrations.fetch_add(1);
    }
  });
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&, t] {
      // The lookups overlap registrations only once the writer is running (on a loaded machine
      // the readers could otherwise finish before it is first scheduled).
      while (registrations.load() == 0) std::this_thread::yield();
      for (int i = 0; i < lookups; ++i) {
        const int k = (i + t) % 4;
        if (lookup_function_impl(keys[k]) != fns[k]) wrong.fetch_add(1);
      }
    });
  }
  for (auto& th : readers) th.join();
  stop.store(true);
  writer.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(registrations.load(), 0);
}

}  // namespace
