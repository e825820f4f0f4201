// Source file names as the tools show them: a name the debug information gives relative to its
// compilation unit's directory is joined with that directory, and the result is normalised.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_SOURCE_PATH_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_SOURCE_PATH_HPP

#include <string>

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

// `name` itself when it is absolute or `directory` is null or empty, else directory + "/" + name;
// then normalised by its text alone (no file is looked at): empty and "." components go, a
// component followed by ".." goes with it (unless it is ".." itself, or the root), repeated
// slashes become one. "./string/../sysdeps/x.S" becomes "sysdeps/x.S", "/a/b/../c" "/a/c".
// Throws only std::bad_alloc.
std::string source_path(const char* directory, const char* name);

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_SOURCE_PATH_HPP
