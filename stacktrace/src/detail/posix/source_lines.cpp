#include "detail/posix/source_lines.hpp"

#include <dwarf.h>
#include <elfutils/libdw.h>

#include <cstdlib>
#include <memory>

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

struct scopes_deleter {
  void operator()(Dwarf_Die* scopes) const noexcept { std::free(scopes); }
};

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

  // The scopes that hold the address, innermost first: inlined calls, lexical blocks, then the
  // function. Where the function itself is not among them (the compiler split it, a part moved
  // to .text.unlikely, and the ranges of the function and of some inlined calls leave that part
  // out), they are taken by nesting instead: the innermost one, then every scope it is nested
  // in. The tools do the same; a second walk of the unit's entries costs as much as the first,
  // so it is only made where needed.
  Dwarf_Die* raw_scopes = nullptr;
  int scope_count = dwarf_getscopes(&unit, in_unit, &raw_scopes);
  std::unique_ptr<Dwarf_Die, scopes_deleter> scopes(raw_scopes);
  bool in_function = false;
  for (int i = 0; i < scope_count && !in_function; ++i)
    in_function = dwarf_tag(&raw_scopes[i]) == DW_TAG_subprogram;
  if (scope_count > 0 && !in_function) {
    Dwarf_Die* nested = nullptr;
    const int nested_count = dwarf_getscopes_die(&raw_scopes[0], &nested);
    scopes.reset(nested);
    raw_scopes = nested;
    scope_count = nested_count;
  }
  Dwarf_Files* files = nullptr;
  std::size_t file_count = 0;
  bool files_read = false;
  const char* const directory = string_attribute(&unit, DW_AT_comp_dir);
  std::vector<inlined_call> calls;
  for (int i = 0; i < scope_count; ++i) {
    Dwarf_Die* scope = &raw_scopes[i];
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
