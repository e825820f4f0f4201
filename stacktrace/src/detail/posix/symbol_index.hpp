// The symbols of one module sorted by address, read once per engine session, with the names as
// the trace shows them made once per symbol. The engine's own lookup scans the whole symbol
// table for every address; with a session kept by a symbol cache, this index is what makes a
// trace cost microseconds rather than milliseconds.
#ifndef ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_SYMBOL_INDEX_HPP
#define ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_SYMBOL_INDEX_HPP

#include <elfutils/libdwfl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

// The name a trace shows for a symbol: the text before a version suffix ("name@@VERSION"),
// demangled when it is a mangled C++ name ("_Z...") and `demangle` is set; any other name is the
// function's own (a C function named f or Pc must not be read as the type float or char*).
std::string shown_name(const char* symbol, bool demangle);

class symbol_index {
 public:
  // Reads the module's symbol table (the full one where the module or its debug file has it,
  // else the dynamic one). Throws only std::bad_alloc.
  explicit symbol_index(Dwfl_Module* module);

  // The shown name of the symbol that holds `address` (absolute), or null when none does: the
  // nearest symbol at or below it whose size covers it, the best bound of those that start at
  // the same address (global, then weak, then local); a symbol without a size holds every
  // address up to the next symbol. Throws only std::bad_alloc (the first time a name is shown).
  const std::string* name_at(Dwarf_Addr address);

 private:
  struct entry {
    Dwarf_Addr start;
    Dwarf_Addr size;     // 0: up to the next symbol
    const char* symbol;  // in the module's string table, alive as long as the session
    int rank;            // 0 global, 1 weak, 2 local: lower wins among equal starts
    bool shown_made;
    std::string shown;
  };
  // Sorted by start, then by rank.
  std::vector<entry> entries_;
};

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_SYMBOL_INDEX_HPP
