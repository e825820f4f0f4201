// <cstdint> before anything else. With mingw-w64 this order gives std::max_align_t the
// compiler's definition (16 bytes on i686, for __float128).
#include <cstdint>

#include "function_layout.hpp"
#include "zorvic/function.hpp"

namespace layout_probe {

layout after_cstdint() { return {sizeof(zorvic::function<int(int)>), alignof(zorvic::function<int(int)>)}; }

}  // namespace layout_probe
