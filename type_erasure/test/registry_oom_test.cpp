// Out of memory inside a registration: std::bad_alloc passes through, the lock is released and
// the registry is unchanged. The program's operator new (which the library uses too) fails on
// request.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <typeinfo>
#include <vector>

#include "zorvic/type_erasure/register_binding.hpp"

namespace {
std::atomic<bool> fail_allocations{false};
}

void* operator new(std::size_t size) {
  if (fail_allocations.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace te = zorvic::type_erasure;
using te::detail::lookup_function_impl;
using te::detail::register_function_impl;

struct a {};
struct b {};
void f1() {}
void f2() {}

TEST(registry_oom, failed_registration_changes_nothing_and_releases_the_lock) {
  register_function_impl({&typeid(a)}, &f1);
  const std::vector<const std::type_info*> key{&typeid(b)};  // made before allocations fail

  fail_allocations = true;
  bool threw = false;
  try {
    register_function_impl(key, &f2);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  fail_allocations = false;
  EXPECT_TRUE(threw);

  EXPECT_THROW(lookup_function_impl(key), te::bad_any_cast);  // shared lock: the writer left
  register_function_impl(key, &f2);                           // exclusive lock too
  EXPECT_EQ(lookup_function_impl(key), &f2);
  EXPECT_EQ(lookup_function_impl({&typeid(a)}), &f1);
}

}  // namespace
