#include "system_tools.hpp"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace zorvic_test_system {

std::string output_of(const std::string& command, bool must_succeed) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::string();
  std::string out;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0) out.append(buffer, n);
  return pclose(pipe) == 0 || !must_succeed ? out : std::string();
}

bool tool_installed(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string debug_file_of(const std::string& path) {
  static const std::regex build_id(R"(Build ID: ([0-9a-f]{2})([0-9a-f]+))");
  std::smatch m;
  const std::string notes = output_of("eu-readelf -n '" + path + "' 2>/dev/null");
  if (!std::regex_search(notes, m, build_id)) return std::string();
  const std::string file = "/usr/lib/debug/.build-id/" + m[1].str() + "/" + m[2].str() + ".debug";
  return access(file.c_str(), R_OK) == 0 ? file : std::string();
}

std::string without_version(const std::string& name) { return name.substr(0, name.find('@')); }

// "file:line" or "file:line:column", "??:0" when eu-addr2line knows none.
tool_position position_of(const std::string& function, const std::string& where) {
  static const std::regex located(R"(^(.*?):(\d+)(?::\d+)?$)");
  tool_position p;
  p.function = function == "??" ? std::string() : function;
  std::smatch m;
  if (std::regex_match(where, m, located) && m[1].str() != "??") {
    p.file = m[1].str();
    p.line = static_cast<unsigned>(std::stoul(m[2].str()));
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
  library.base = map->l_addr;
  library.debug_file = debug_file_of(library.path);
  library.loaded = true;
  return library;  // the handle stays open: the library stays loaded for the whole test run
}

std::vector<tool_answer> ask_eu_addr2line(const std::string& file,
                                          const std::vector<std::uint64_t>& offsets) {
  char list[] = "/tmp/zorvic_stacktrace_addresses_XXXXXX";
  const int fd = mkstemp(list);
  if (fd < 0) return {};
  {
    std::ofstream out(list);
    for (const std::uint64_t offset : offsets) out << "0x" << std::hex << offset << '\n';
  }
  close(fd);
  const std::vector<std::string> lines =
      lines_of(output_of("eu-addr2line -a -f -i -C -e '" + file + "' < " + list + " 2>/dev/null", false));
  unlink(list);
  // Per address: its line "0x...", then pairs of lines, a function and a position.
  static const std::regex inlined(R"(^(.*) inlined at (.*) in (.*)$)");
  std::vector<tool_answer> answers;
  const auto starts_an_address = [&lines](std::size_t i) { return lines[i].compare(0, 2, "0x") == 0; };
  for (std::size_t i = 0; i < lines.size();) {
    if (!starts_an_address(i) || answers.size() == offsets.size()) return {};
    answers.emplace_back();
    tool_answer& answer = answers.back();
    for (++i; i < lines.size() && !starts_an_address(i); i += 2) {
      if (i + 1 >= lines.size()) return {};
      answer.push_back(position_of(lines[i], lines[i + 1]));
    }
    // The first function of an inlined call reads "f inlined at file:line in g"; where no pair
    // follows it for g, that is the call in g.
    std::smatch m;
    if (!answer.empty() && std::regex_match(answer.front().function, m, inlined)) {
      const tool_position call = position_of(m[3].str(), m[2].str());
      answer.front().function = m[1].str();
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
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (part != ".." || !absolute) {
      parts.push_back(part);
    }
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i != 0 ? "/" : "") + parts[i];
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

std::vector<nm_symbol> nm_symbols(const loaded_library& library) {
  static const std::regex symbol(R"(^([0-9a-f]+) (?:([0-9a-f]+) )?(\w) (.+)$)");
  std::vector<nm_symbol> symbols;
  std::vector<std::string> commands = {"nm -S -C --defined-only -D '" + library.path + "' 2>/dev/null",
                                       "nm -S -C --defined-only '" + library.path + "' 2>/dev/null"};
  if (!library.debug_file.empty()) {
    commands.push_back("nm -S -C --defined-only '" + library.debug_file + "' 2>/dev/null");
  }
  for (const std::string& command : commands) {
    for (const std::string& line : lines_of(output_of(command))) {
      std::smatch m;
      if (!std::regex_match(line, m, symbol)) continue;
      symbols.push_back(nm_symbol{std::stoull(m[1].str(), nullptr, 16),
                                  m[2].matched ? std::stoull(m[2].str(), nullptr, 16) : 0, m[3].str()[0],
                                  without_version(m[4].str())});
    }
  }
  return symbols;
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> sized_functions(const loaded_library& library) {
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
  static const std::regex stub(R"(^([0-9a-f]+) <(.+)@plt>:$)");
  std::map<std::uint64_t, std::string> stubs;
  const std::string listing =
      output_of("objdump -d -C -j .plt -j .plt.sec -j .plt.got '" + library.path + "' 2>/dev/null");
  for (const std::string& line : lines_of(listing)) {
    std::smatch m;
    if (!std::regex_match(line, m, stub)) continue;
    stubs[std::stoull(m[1].str(), nullptr, 16)] = m[2].str();
  }
  return stubs;
}

}  // namespace zorvic_test_system
