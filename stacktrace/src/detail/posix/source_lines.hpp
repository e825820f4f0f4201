// Files, lines and inlined calls of code addresses, from a module's DWARF.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_SOURCE_LINES_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_SOURCE_LINES_HPP

#include <elfutils/libdwfl.h>

#include <string>
#include <vector>

#include "zorvic/stacktrace/frame.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

// Where the code at `address` (absolute) lies in the source, when a compilation unit of `module`
// holds the address in its own ranges (an address in no unit's ranges, between them or in code
// without debug information, has no position even where the line table has a row below it):
// - `file` and `line` (each may be null): the position in the function the symbol table names
//   for the address, which is the call site of the outermost inlined call when the address lies
//   in inlined code, else the line table's row. Files are joined with the unit's compilation
//   directory and normalised (source_path).
// - `chain` (may be null): the inlined calls at the address, innermost first, each with the
//   position in that inlined function (the innermost at the line table's row, each outer one at
//   the call site of the one inside it); empty when the address is in no inlined code.
// post: false (outputs untouched) when no unit holds the address. Throws only std::bad_alloc,
//       and only when `file` or `chain` is given.
bool locate(Dwfl_Module* module, Dwarf_Addr address, std::string* file, unsigned int* line,
            std::vector<inlined_call>* chain);

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_SOURCE_LINES_HPP
