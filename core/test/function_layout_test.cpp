#include "function_layout.hpp"

#include <gtest/gtest.h>

#include <cstddef>

#include "zorvic/function.hpp"

namespace {

// The regression, under mingw-w64: a program that included <cstdio> and <memory> first saw a
// signal's state 16-aligned and 144 bytes long, the library had built it 8-aligned and 104 bytes
// long, and the first emission read the wrong fields.
TEST(function_layout, does_not_depend_on_the_headers_included_before) {
  const layout_probe::layout a = layout_probe::after_cstdint();
  const layout_probe::layout b = layout_probe::after_cstddef();
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.alignment, b.alignment);
}

// Small callables live inside: their alignment is the word pair's, enough for every
// fundamental type and no more than any heap of the supported platforms gives.
TEST(function_layout, buffer_is_aligned_to_two_words) {
  EXPECT_EQ(alignof(zorvic::function<void()>), 2 * sizeof(void*));
  EXPECT_EQ(sizeof(zorvic::function<void()>) % (2 * sizeof(void*)), 0u);
}

}  // namespace
