// The page map covers the whole user address space of the processor: a region at its very top
// has an owner like any other.
#include <gtest/gtest.h>

#include <cstdint>

#include "page_map.hpp"
#include "zorvic/config.hpp"

namespace pm = zorvic::process_heap::page_map;

namespace {

// The bits of a user address on Linux, per processor (not taken from the map, which is checked).
#if defined(ZORVIC_ARCH_AARCH64)
constexpr unsigned user_address_bits = 48;
#elif defined(ZORVIC_ARCH_X86_64)
constexpr unsigned user_address_bits = 47;
#else
constexpr unsigned user_address_bits = 32;
#endif

TEST(PageMap, TheHighestUserPagesHaveOwners) {
  const std::uint64_t end = std::uint64_t(1) << user_address_bits;
  for (const std::uint64_t below_end : {std::uint64_t(1) << pm::page_shift, std::uint64_t(1) << 31}) {
    SCOPED_TRACE(below_end);
    const void* page = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(end - below_end));
    // An owner number above any arena this process makes (and below the entries' flags); only this
    // page is given it.
    ASSERT_TRUE(pm::assign(page, std::size_t(1) << pm::page_shift, 101));
    EXPECT_EQ(pm::owner(page), 101u);
    EXPECT_NE(pm::owner(static_cast<const char*>(page) - 1), 101u);
    ASSERT_TRUE(pm::assign(page, std::size_t(1) << pm::page_shift, 0));
    EXPECT_EQ(pm::owner(page), 0u);
  }
}

}  // namespace
