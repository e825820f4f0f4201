// A processor whose stubs are not decoded: PLT addresses stay unnamed (a symbol without a size
// never covers them, see symbol_index).
#include "detail/posix/plt.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

const plt_processor this_processor = {0, 0, 0, 0, nullptr};

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
