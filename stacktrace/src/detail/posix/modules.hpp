// The modules of a session, as the dynamic linker lists them (dl_iterate_phdr): the executable,
// every shared object and the vDSO, each over the address range of its own loaded segments.
//
// They are not read from /proc/self/maps: that file lists every mapping of the process, also
// those of the module files that other sessions (of other threads) have opened at that moment,
// and a session that merges a module's segments with a later mapping of the same file takes the
// whole range between them for the module (an anonymous mapping above the executable would then
// be named after the executable's last symbol). The loader's list holds only the modules.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_MODULES_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_MODULES_HPP

#include <elfutils/libdwfl.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

// A module that has no file of its own (the vDSO): a copy of its image, which the session's
// ELF reader reads as if it were the file. Alive as long as the session.
struct memory_image {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// The callbacks the session's modules are opened with: files by their path, the vDSO from its
// image, separate debug information by build ID in the local tree only.
extern const Dwfl_Callbacks module_callbacks;

// pre: `dwfl` was made with module_callbacks and no module has been reported to it yet.
// post: true when every loaded module has been reported (the reporting is ended); `images`
//       holds the images the vDSO's module reads, which must outlive `dwfl`. Throws only
//       std::bad_alloc.
bool report_loaded_modules(Dwfl* dwfl, std::vector<std::unique_ptr<memory_image>>& images);

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_MODULES_HPP
