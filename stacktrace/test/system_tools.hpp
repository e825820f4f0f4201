// The system's own tools as the reference for the tests on the system's libraries: eu-addr2line
// (elfutils) for functions, files, lines and inlined calls, nm for the symbols, objdump for the
// names of PLT stubs; and the libraries themselves, loaded into the test process.
#ifndef ZORVIC_STACKTRACE_TEST_SYSTEM_TOOLS_HPP
#define ZORVIC_STACKTRACE_TEST_SYSTEM_TOOLS_HPP

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zorvic_test_system {

// A shared library loaded into the process (by its soname, with dlopen).
struct loaded_library {
  std::string path;         // its file
  std::uintptr_t base = 0;  // where its link-time address 0 lies
  std::string debug_file;   // its separate debug information by build ID, or empty
  bool loaded = false;
};
loaded_library load_library(const char* soname);

// The binutils of the build's target: the cross tools in a cross build (which run natively beside
// an emulated test), else those of the system.
extern const char* const nm_tool;
extern const char* const objdump_tool;

// The output of a shell command, or empty when it cannot be run, or when it fails and
// `must_succeed` is set (eu-addr2line fails whenever it knows nothing of some address).
std::string output_of(const std::string& command, bool must_succeed = true);
bool tool_installed(const char* name);

// One line pair of eu-addr2line -f -i: a function and the position in it.
struct tool_position {
  std::string function;  // empty for "??"
  std::string file;      // empty for "??"
  unsigned line = 0;
};
// The answer for one address, innermost first: the function holding the address at the line
// table's row, then each function it was inlined into, at the call; the last one is the
// function the symbol table would name (the outermost).
using tool_answer = std::vector<tool_position>;

// eu-addr2line -a -f -i -C -e `file` for every offset (link-time addresses), in order; empty when
// it cannot be run.
std::vector<tool_answer> ask_eu_addr2line(const std::string& file, const std::vector<std::uint64_t>& offsets);

// The path with "." components, repeated slashes and "a/.." pairs removed by its text alone.
std::string normalised(const std::string& path);

// Functions with a size (start, size) of the file's symbol tables (its own and, where given, its
// debug file's), by nm.
std::vector<std::pair<std::uint64_t, std::uint64_t>> sized_functions(const loaded_library& library);

// Every name nm gives at each address (demangled, without version suffixes).
std::map<std::uint64_t, std::set<std::string>> names_by_address(const loaded_library& library);

// The PLT stubs objdump names "name@plt" (demangled), by their link-time address; those of an
// IFUNC it names "*ABS*+0x<the resolver's address>@plt".
std::map<std::uint64_t, std::string> plt_stubs(const loaded_library& library);

}  // namespace zorvic_test_system

#endif  // ZORVIC_STACKTRACE_TEST_SYSTEM_TOOLS_HPP
