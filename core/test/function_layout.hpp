// The layout of zorvic::function as two translation units see it, each having included a
// different standard header first. The wrapper sits inside exported classes (a signal's state),
// so a program and the library that built the class must agree on it whatever their includes.
#ifndef ZORVIC_CORE_TEST_FUNCTION_LAYOUT_HPP
#define ZORVIC_CORE_TEST_FUNCTION_LAYOUT_HPP

#include <cstddef>

namespace layout_probe {

struct layout {
  std::size_t size;
  std::size_t alignment;
};

layout after_cstdint();  // function_layout_cstdint.cpp: <cstdint> first
layout after_cstddef();  // function_layout_cstddef.cpp: <cstddef> first

}  // namespace layout_probe

#endif  // ZORVIC_CORE_TEST_FUNCTION_LAYOUT_HPP
