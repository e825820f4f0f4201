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
  // else the dynamic one) and the stubs of its procedure linkage table, each named
  // "function@plt" after the function its slot is relocated to. Throws only std::bad_alloc.
  explicit symbol_index(Dwfl_Module* module);

  // The shown name of the symbol that holds `address` (absolute), or null when none does:
  // - a symbol with a size holds the addresses it spans; of those that hold the address, the
  //   nearest below it, the best bound (global, then weak, then local, then the symbol table's
  //   order) of those that start at the same address;
  // - a symbol without a size holds the addresses from its own up to the next symbol's, within
  //   its own section: it names an address only when no sized symbol holds it and it is the
  //   nearest symbol below (so the stubs of .plt are never named after the size-0 _init of
  //   .init before them).
  // Throws only std::bad_alloc (the first time a name is shown).
  const std::string* name_at(Dwarf_Addr address);

 private:
  struct entry {
    Dwarf_Addr start;
    Dwarf_Addr end;      // a sized symbol's end; a sizeless one's section end (or the largest address)
    const char* symbol;  // in the module's string table, alive as long as the session; null for a stub
    int rank;            // 0 global, 1 weak, 2 local: lower wins among equal starts
    bool sizeless;
    bool shown_made;
    std::string shown;
  };
  void add_stubs(Dwfl_Module* module);
  entry* symbol_starting_at(Dwarf_Addr address);

  // Sorted by start, then by rank, then by the symbol table's order.
  std::vector<entry> entries_;
};

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic

#endif  // ZORVIC_STACKTRACE_SRC_DETAIL_POSIX_SYMBOL_INDEX_HPP
