#include "detail/posix/source_lines.hpp"

#include <dwarf.h>
#include <elfutils/libdw.h>

#include <algorithm>

#include "detail/posix/source_path.hpp"
#include "detail/posix/symbol_index.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {
namespace {

// The compilation unit whose own ranges hold `address`, and the module's bias. The address-range
// index libdw reads answers for the gaps between units too (with the unit below the gap), so
// its answer is checked against the unit's ranges; where the index has no answer (debug
// information without one, as Clang writes it), the units are searched.
bool unit_at(Dwfl_Module* module, Dwarf_Addr address, Dwarf_Die& unit, Dwarf_Addr& bias) noexcept {
  Dwarf_Addr b = 0;
  if (Dwarf_Die* indexed = dwfl_module_addrdie(module, address, &b)) {
    if (dwarf_haspc(indexed, address - b) <= 0) return false;
    unit = *indexed;
    bias = b;
    return true;
  }
  Dwarf* dwarf = dwfl_module_getdwarf(module, &b);
  if (dwarf == nullptr) return false;
  Dwarf_CU* cu = nullptr;
  Dwarf_Die die;
  while (dwarf_get_units(dwarf, cu, &cu, nullptr, nullptr, &die, nullptr) == 0) {
    if (dwarf_haspc(&die, address - b) > 0) {
      unit = die;
      bias = b;
      return true;
    }
  }
  return false;
}

const char* string_attribute(Dwarf_Die* die, unsigned int name) noexcept {
  Dwarf_Attribute attr;
  return dwarf_formstring(dwarf_attr(die, name, &attr));
}

// The function an inlined call runs, by the name the tools give it: the demangled linkage name
// where the debug information has one (it names the class and parameters too), else its name.
std::string inlined_name(Dwarf_Die* call) {
  Dwarf_Attribute attr;
  const char* linkage = dwarf_formstring(dwarf_attr_integrate(call, DW_AT_linkage_name, &attr));
  if (linkage == nullptr)
    linkage = dwarf_formstring(dwarf_attr_integrate(call, DW_AT_MIPS_linkage_name, &attr));
  if (linkage != nullptr) return shown_name(linkage, true);
  const char* name = dwarf_diename(call);
  return name != nullptr ? std::string(name) : std::string();
}

struct call_site {
  const char* file = nullptr;
  unsigned int line = 0;
};

call_site call_site_of(Dwarf_Die* call, Dwarf_Files* files, std::size_t file_count) noexcept {
  call_site site;
  Dwarf_Attribute attr;
  Dwarf_Word value = 0;
  if (dwarf_formudata(dwarf_attr(call, DW_AT_call_line, &attr), &value) == 0) {
    site.line = static_cast<unsigned int>(value);
  }
  if (files != nullptr && dwarf_formudata(dwarf_attr(call, DW_AT_call_file, &attr), &value) == 0 &&
      value < file_count) {
    site.file = dwarf_filesrc(files, value, nullptr, nullptr);
  }
  return site;
}

// The entries that may hold code or, below them, entries that do: functions, inlined calls and
// blocks, and the namespaces and classes a function's definition may sit in (Clang puts it
// inside its namespace's entry, which has no ranges of its own; libdw's own walk of a unit's
// scopes does not descend there).
bool may_hold_code(int tag) noexcept {
  switch (tag) {
    case DW_TAG_subprogram:
    case DW_TAG_inlined_subroutine:
    case DW_TAG_lexical_block:
    case DW_TAG_entry_point:
    case DW_TAG_try_block:
    case DW_TAG_catch_block:
    case DW_TAG_with_stmt:
    case DW_TAG_namespace:
    case DW_TAG_module:
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
      return true;
    default:
      return false;
  }
}

// The scopes of a unit at an address, found by one walk of its entries: the innermost entry
// whose ranges hold the address and every entry it is nested in, outermost first, each marked
// with whether its own ranges hold the address. Fixed arrays: the walk runs where nothing may be
// allocated (source_line), and entries are never nested this deep.
struct scope_walk {
  static constexpr int max_depth = 64;
  Dwarf_Addr pc;
  int depth = 0;
  Dwarf_Die path[max_depth];
  bool holds[max_depth];
  int found = 0;  // the length of the path to the innermost entry that holds the address
  Dwarf_Die found_path[max_depth];
  bool found_holds[max_depth];
};

// True when an entry below `parent` holds the address; the first one found in the unit's order,
// and the deepest below it, is the innermost.
bool descend(scope_walk& w, Dwarf_Die* parent) noexcept {
  Dwarf_Die child;
  if (w.depth == scope_walk::max_depth || dwarf_child(parent, &child) != 0) return false;
  do {
    const int tag = dwarf_tag(&child);
    if (!may_hold_code(tag)) continue;
    const bool holds = dwarf_haspc(&child, w.pc) > 0;
    w.path[w.depth] = child;
    w.holds[w.depth] = holds;
    ++w.depth;
    const bool below = dwarf_haschildren(&child) > 0 && descend(w, &w.path[w.depth - 1]);
    if (holds && !below) {
      std::copy(w.path, w.path + w.depth, w.found_path);
      std::copy(w.holds, w.holds + w.depth, w.found_holds);
      w.found = w.depth;
    }
    --w.depth;
    if (holds || below) return true;
  } while (dwarf_siblingof(&child, &child) == 0);
  return false;
}

}  // namespace

bool locate(Dwfl_Module* module, Dwarf_Addr address, std::string* file, unsigned int* line,
            std::vector<inlined_call>* chain) {
  Dwarf_Die unit;
  Dwarf_Addr bias = 0;
  if (!unit_at(module, address, unit, bias)) return false;
  const Dwarf_Addr in_unit = address - bias;
  Dwarf_Line* row = dwarf_getsrc_die(&unit, in_unit);
  if (row == nullptr) return false;
  int row_line = 0;
  dwarf_lineno(row, &row_line);
  call_site here{dwarf_linesrc(row, nullptr, nullptr),
                 row_line > 0 ? static_cast<unsigned int>(row_line) : 0u};

  // The scopes at the address, innermost first: inlined calls, lexical blocks, then the
  // function. Where the function's own ranges hold the address, only the scopes whose ranges hold
  // it count; where they do not (the compiler split the function, a part moved to
  // .text.unlikely, and the ranges of the function and of some inlined calls leave that part
  // out), every scope the innermost one is nested in counts. The tools do the same.
  scope_walk walk;
  walk.pc = in_unit;
  descend(walk, &unit);
  bool in_function = false;
  for (int i = 0; i < walk.found; ++i) {
    in_function = in_function || (walk.found_holds[i] && dwarf_tag(&walk.found_path[i]) == DW_TAG_subprogram);
  }
  Dwarf_Files* files = nullptr;
  std::size_t file_count = 0;
  bool files_read = false;
  const char* const directory = string_attribute(&unit, DW_AT_comp_dir);
  std::vector<inlined_call> calls;
  for (int i = walk.found - 1; i >= 0; --i) {
    if (in_function && !walk.found_holds[i]) continue;
    Dwarf_Die* scope = &walk.found_path[i];
    const int tag = dwarf_tag(scope);
    if (tag == DW_TAG_subprogram) break;
    if (tag != DW_TAG_inlined_subroutine) continue;
    if (!files_read) {
      files_read = true;
      if (dwarf_getsrcfiles(&unit, &files, &file_count) != 0) files = nullptr;
    }
    // The position so far lies in this inlined function; its call site lies in the next one out.
    if (chain != nullptr) {
      calls.push_back(inlined_call{inlined_name(scope),
                                   here.file != nullptr ? source_path(directory, here.file) : "", here.line});
    }
    here = call_site_of(scope, files, file_count);
  }
  if (file != nullptr) *file = here.file != nullptr ? source_path(directory, here.file) : std::string();
  if (line != nullptr) *line = here.line;
  if (chain != nullptr) chain->swap(calls);
  return true;
}

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
