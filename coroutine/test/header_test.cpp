// The coroutine headers bring no system header into the user's code: the stack mappings live in
// the compiled library.
#include "zorvic/coroutine/generator.hpp"
#include "zorvic/coroutine/guarded_stack.hpp"

#include <gtest/gtest.h>

#if defined(PROT_READ) || defined(PROT_NONE) || defined(MAP_FAILED) || defined(MAP_ANONYMOUS) || \
    defined(MAP_PRIVATE)
#  error "a coroutine header brought <sys/mman.h> in"
#endif

namespace {

// Names a user may well choose for their own code.
[[maybe_unused]] constexpr int PROT_WRITE = 1;
[[maybe_unused]] constexpr int MAP_SHARED = 2;

TEST(coroutine_headers, bring_no_mapping_macros) {
  zorvic::coroutines::generator<int> g(
      [](zorvic::coroutines::generator<int>::sink& yield) { yield(PROT_WRITE); });
  EXPECT_EQ(g.get(), PROT_WRITE);
}

}  // namespace
