// A processor whose stubs are not decoded: PLT addresses stay unnamed (a symbol without a size
// never covers them, see symbol_index).
#include "detail/posix/plt.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

void decode_plt(const plt_section&, std::vector<plt_stub>&) {}

slot_target relocation_target(unsigned int) noexcept { return slot_target::none; }

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
