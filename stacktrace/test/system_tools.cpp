/*
 * Runs command-line tools through the shell and turns their text into the values the tests compare
 * against. load_library comes first: the path and debug file it finds decide what nm, objdump and
 * eu-addr2line are asked about. Text from those tools passes through output_of, where a failed run
 * becomes empty text and then an empty container. The addresses read here are link-time ones, so a
 * caller adds the library's base to reach the loaded code.
 */
#include "system_tools.hpp"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#if !defined(ZORVIC_TEST_NM)
// The value is pasted unquoted into shell commands, so one with a space in it would split into
// several words.
#  define ZORVIC_TEST_NM "nm"
#endif
#if !defined(ZORVIC_TEST_OBJDUMP)
#  define ZORVIC_TEST_OBJDUMP "objdump"
#endif

namespace zorvic_test_system {

const char* const nm_tool = ZORVIC_TEST_NM;
const char* const objdump_tool = ZORVIC_TEST_OBJDUMP;

std::string output_of(const std::string& command, bool must_succeed) {
  // A missing tool still gives a pipe here, because the shell itself starts; it shows up in the
  // exit status below.
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::string();
  std::string out;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0) out.append(buffer, n);
  // pclose stands first in the condition so that it runs, and reaps the child, even when failure
  // is accepted.
  return pclose(pipe) == 0 || !must_succeed ? out : std::string();
}

bool tool_installed(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

namespace {

// A final newline adds no empty line, but empty lines in between are kept, so the count stays
// right for readers that take lines in pairs.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lower case only, as the tools print it; the "x" of a "0x" prefix does not pass.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The first two digits of the build ID name a directory and the rest the file: ID "ab12cd" gives
// ".build-id/ab/12cd.debug". An ID under three digits would leave the file name empty, and a file
// that cannot be read counts as none.
std::string debug_file_of(const std::string& path) {
  const std::string notes = output_of("eu-readelf -n '" + path + "' 2>/dev/null");
  const std::string::size_type at = notes.find("Build ID: ");
  if (at == std::string::npos) return std::string();
  std::string id;
  for (std::size_t i = at + 10; i < notes.size() && is_hex(notes[i]); ++i) id += notes[i];
  if (id.size() < 3) return std::string();
  const std::string file = "/usr/lib/debug/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + ".debug";
  return access(file.c_str(), R_OK) == 0 ? file : std::string();
}

std::string without_version(const std::string& name) { return name.substr(0, name.find('@')); }

// "file:line" or "file:line:column", "??:0" when eu-addr2line knows none.
tool_position position_of(const std::string& function, const std::string& where) {
  tool_position p;
  p.function = function == "??" ? std::string() : function;
  std::string file = where;
  std::string numbers[2];
  int n = 0;
  // Numbers are peeled off from the right, two at most. "a.c:12:5" gives numbers "5", "12" and n =
  // 2, so the line is 12; "a.c:12" gives n = 1 and the same line. A colon inside the path stops
  // the loop, since no bare number follows it.
  for (std::string::size_type colon;
       n < 2 && (colon = file.rfind(':')) != std::string::npos && all_digits(file.substr(colon + 1)); ++n) {
    numbers[n] = file.substr(colon + 1);
    file.erase(colon);
  }
  if (n != 0 && file != "??") {
    p.file = file;
    p.line = static_cast<unsigned>(std::stoul(numbers[n - 1]));  // the column, where given, came first
  }
  return p;
}

}  // namespace

loaded_library load_library(const char* soname) {
  loaded_library library;
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  link_map* map = nullptr;
  if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return library;
  library.path = map->l_name;
  // The load bias, not the address of a symbol: with base 0x7f0000000000, offset 0x1234 lies at
  // 0x7f0000001234.
  library.base = map->l_addr;
  library.debug_file = debug_file_of(library.path);
  library.loaded = true;
  return library;  // the handle stays open: the library stays loaded for the whole test run
}

std::vector<tool_answer> ask_eu_addr2line(const std::string& file,
                                          const std::vector<std::uint64_t>& offsets) {
  // An array, not a pointer to a literal, because mkstemp writes the chosen name over the X's.
  char list[] = "/tmp/zorvic_stacktrace_addresses_XXXXXX";
  const int fd = mkstemp(list);
  if (fd < 0) return {};
  {
    // The block closes the stream, so the list is on disk before the tool reads it.
    std::ofstream out(list);
    for (const std::uint64_t offset : offsets) out << "0x" << std::hex << offset << '\n';
  }
  close(fd);
  const std::vector<std::string> lines =
      lines_of(output_of("eu-addr2line -a -f -i -C -e '" + file + "' < " + list + " 2>/dev/null", false));
  unlink(list);
  // Per address: its line "0x...", then pairs of lines, a function and a position.
  std::vector<tool_answer> answers;
  const auto starts_an_address = [&lines](std::size_t i) { return lines[i].compare(0, 2, "0x") == 0; };
  for (std::size_t i = 0; i < lines.size();) {
    // Text before the first address, or more addresses than were asked for, rejects the whole
    // output: answers[i] must belong to offsets[i].
    if (!starts_an_address(i) || answers.size() == offsets.size()) return {};
    answers.emplace_back();
    tool_answer& answer = answers.back();
    for (++i; i < lines.size() && !starts_an_address(i); i += 2) {
      if (i + 1 >= lines.size()) return {};
      answer.push_back(position_of(lines[i], lines[i + 1]));
    }
    // The first function of an inlined call reads "f inlined at file:line in g"; where no pair
    // follows it for g, that is the call in g.
    const std::string first = answer.empty() ? std::string() : answer.front().function;
    const std::string::size_type inlined = first.find(" inlined at ");
    const std::string::size_type in = inlined == std::string::npos ? inlined : first.rfind(" in ");
    if (in != std::string::npos && in > inlined) {
      // For "f inlined at a.c:7 in g", inlined is 1 and in is 18, so the position is the 5
      // characters from 13, "a.c:7", and g starts at 22. Taking the last " in " keeps a path that
      // contains those letters whole.
      const tool_position call =
          position_of(first.substr(in + 4), first.substr(inlined + 12, in - inlined - 12));
      answer.front().function = first.substr(0, inlined);
      if (answer.size() == 1) answer.push_back(call);
    }
  }
  return answers.size() == offsets.size() ? answers : std::vector<tool_answer>();
}

std::string normalised(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  std::istringstream in(path);
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty() || part == ".") continue;
    // ".." cancels a real component before it, never another "..": "../../x" stays as it is,
    // "/a/b/../c" becomes "/a/c", and "/../x" becomes "/x", as nothing lies above the root.
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (part != ".." || !absolute) {
      parts.push_back(part);
    }
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i != 0 ? "/" : "") + parts[i];
  // A relative path that cancels out, such as "a/..", and an empty one both become ".".
  return out.empty() ? "." : out;
}

namespace {

// Every defined symbol nm gives: address, size (0 when it gives none), type letter, name.
struct nm_symbol {
  std::uint64_t address;
  std::uint64_t size;
  char type;
  std::string name;
};

// "address [size] type name", as nm -S prints a defined symbol.
bool parse_nm_line(const std::string& line, nm_symbol& symbol) {
  std::istringstream in(line);
  std::string address, second;
  if (!(in >> address >> second) || address.empty() || !std::all_of(address.begin(), address.end(), is_hex)) {
    return false;
  }
  std::string type = second;
  symbol.size = 0;
  // A second field of one character is the type letter, so the line has no size; anything else
  // must be a hex size with the type after it.
  if (second.size() != 1) {
    if (!std::all_of(second.begin(), second.end(), is_hex) || !(in >> type) || type.size() != 1) return false;
    symbol.size = std::stoull(second, nullptr, 16);
  }
  std::string name;
  // The rest of the line, since demangled names contain spaces, as in "f(int, char)".
  std::getline(in >> std::ws, name);
  if (name.empty()) return false;
  symbol.address = std::stoull(address, nullptr, 16);
  symbol.type = type[0];
  symbol.name = without_version(name);
  return true;
}

// The dynamic table, the full one and the debug file's overlap, so a symbol may come back several
// times; both callers collect into sets. A table that is absent just adds nothing.
std::vector<nm_symbol> nm_symbols(const loaded_library& library) {
  std::vector<nm_symbol> symbols;
  const std::string nm = std::string(nm_tool) + " -S -C --defined-only ";
  std::vector<std::string> commands = {nm + "-D '" + library.path + "' 2>/dev/null",
                                       nm + "'" + library.path + "' 2>/dev/null"};
  if (!library.debug_file.empty()) commands.push_back(nm + "'" + library.debug_file + "' 2>/dev/null");
  for (const std::string& command : commands) {
    for (const std::string& line : lines_of(output_of(command))) {
      nm_symbol symbol{};
      if (parse_nm_line(line, symbol)) symbols.push_back(symbol);
    }
  }
  return symbols;
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> sized_functions(const loaded_library& library) {
  // The set sorts by address and merges aliases that share start and size.
  std::set<std::pair<std::uint64_t, std::uint64_t>> functions;
  for (const nm_symbol& s : nm_symbols(library)) {
    if (s.size != 0 && s.address != 0 && std::string("tTwWiI").find(s.type) != std::string::npos) {
      functions.emplace(s.address, s.size);
    }
  }
  return {functions.begin(), functions.end()};
}

std::map<std::uint64_t, std::set<std::string>> names_by_address(const loaded_library& library) {
  std::map<std::uint64_t, std::set<std::string>> names;
  for (const nm_symbol& s : nm_symbols(library)) names[s.address].insert(s.name);
  return names;
}

std::map<std::uint64_t, std::string> plt_stubs(const loaded_library& library) {
  std::map<std::uint64_t, std::string> stubs;
  const std::string listing =
      output_of(std::string(objdump_tool) + " -d -C -j .plt -j .plt.sec -j .plt.got '" + library.path +
                "' 2>/dev/null");
  // "<address> <name@plt>:" starts each stub.
  for (const std::string& line : lines_of(listing)) {
    const std::string::size_type open = line.find(" <");
    const std::string tail = "@plt>:";
    // The length is tested before the comparison, so that line.size() - tail.size() cannot wrap
    // around. For "0000000000001030 <puts@plt>:" open is 16, and the name is the 28 - 6 - 16 - 2 =
    // 4 characters from 18.
    if (open == std::string::npos || open == 0 || line.size() < open + 2 + tail.size() ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0 ||
        !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(open), is_hex)) {
      continue;
    }
    stubs[std::stoull(line.substr(0, open), nullptr, 16)] =
        line.substr(open + 2, line.size() - tail.size() - open - 2);
  }
  return stubs;
}

}  // namespace zorvic_test_system
