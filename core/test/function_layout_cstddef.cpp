// <cstddef> before anything else. With mingw-w64 this order gives std::max_align_t the C
// runtime's definition (8 bytes on i686).
#include <cstddef>

#include "function_layout.hpp"
#include "zorvic/function.hpp"

namespace layout_probe {

layout after_cstddef() { return {sizeof(zorvic::function<int(int)>), alignof(zorvic::function<int(int)>)}; }

}  // namespace layout_probe
