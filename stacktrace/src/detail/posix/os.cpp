// Linux: return addresses from the unwinder of the C++ runtime; symbols, files and lines from
// elfutils' libdw, with the modules reported from /proc/self/maps.
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unwind.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "detail/os.hpp"
#include "zorvic/demangle.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

struct engine {
  Dwfl* dwfl;
};

namespace {

struct walk_state {
  frame_visitor visit;
  void* state;
};

_Unwind_Reason_Code unwind_step(_Unwind_Context* context, void* arg) {
  walk_state* walk = static_cast<walk_state*>(arg);
  const auto ip = _Unwind_GetIP(context);
  // The outermost frames (the thread's start) report 0; there is nothing beyond them.
  if (ip == 0) return _URC_END_OF_STACK;
  return walk->visit(walk->state, reinterpret_cast<const void*>(ip)) ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// Debug information outside a module's own file is looked for by build ID in the local
// separate-debug tree (/usr/lib/debug/.build-id) only. The library's standard search would, with
// DEBUGINFOD_URLS set in the environment, go on to download it from a debuginfod server, and a
// stack trace must never wait for the network.
int find_local_debuginfo(Dwfl_Module* module, void** userdata, const char* module_name, Dwarf_Addr base,
                         const char* file_name, const char* debuglink_file, GElf_Word debuglink_crc,
                         char** debuginfo_file_name) {
  return dwfl_build_id_find_debuginfo(module, userdata, module_name, base, file_name, debuglink_file,
                                      debuglink_crc, debuginfo_file_name);
}

// The engine finds each module's file by the path in the maps.
const Dwfl_Callbacks engine_callbacks = {
    &dwfl_linux_proc_find_elf,
    &find_local_debuginfo,
    nullptr,
    nullptr,
};

Dwarf_Addr engine_address(const void* address) noexcept {
  return static_cast<Dwarf_Addr>(reinterpret_cast<std::uintptr_t>(address));
}

// The module whose own address range holds the address, or null. The engine's lookup alone also
// answers for addresses beyond a module's end (an anonymous mapping placed just above a shared
// library comes back as that library), so its answer is checked against the module's range.
Dwfl_Module* module_at(engine* e, Dwarf_Addr a) noexcept {
  Dwfl_Module* module = dwfl_addrmodule(e->dwfl, a);
  if (module == nullptr) return nullptr;
  Dwarf_Addr start = 0;
  Dwarf_Addr end = 0;
  dwfl_module_info(module, nullptr, &start, &end, nullptr, nullptr, nullptr, nullptr);
  return start <= a && a < end ? module : nullptr;
}

// The line-table row for an address: through the address ranges libdw indexes, and else (debug
// information without an address-range index, as Clang writes it) from the unit whose ranges
// hold the address.
bool line_record(engine* e, const void* address, int& line, const char** file) noexcept {
  const Dwarf_Addr a = engine_address(address);
  Dwfl_Module* module = module_at(e, a);
  if (module == nullptr) return false;
  if (Dwfl_Line* record = dwfl_module_getsrc(module, a)) {
    const char* name = dwfl_lineinfo(record, nullptr, &line, nullptr, nullptr, nullptr);
    if (file != nullptr) *file = name;
    return name != nullptr;
  }
  Dwarf_Addr bias = 0;
  Dwarf* dwarf = dwfl_module_getdwarf(module, &bias);
  if (dwarf == nullptr) return false;
  const Dwarf_Addr in_file = a - bias;
  Dwarf_CU* unit = nullptr;
  Dwarf_Die unit_die;
  while (dwarf_get_units(dwarf, unit, &unit, nullptr, nullptr, &unit_die, nullptr) == 0) {
    if (dwarf_haspc(&unit_die, in_file) <= 0) continue;
    Dwarf_Line* row = dwarf_getsrc_die(&unit_die, in_file);
    if (row == nullptr || dwarf_lineno(row, &line) != 0) return false;
    const char* name = dwarf_linesrc(row, nullptr, nullptr);
    if (file != nullptr) *file = name;
    return name != nullptr;
  }
  return false;
}

}  // namespace

void walk_stack(frame_visitor visit, void* state) noexcept {
  walk_state walk{visit, state};
  _Unwind_Backtrace(&unwind_step, &walk);
}

engine* open_engine() noexcept {
  Dwfl* dwfl = dwfl_begin(&engine_callbacks);
  if (dwfl == nullptr) return nullptr;
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  int reported = -1;
  if (maps != nullptr) {
    dwfl_report_begin(dwfl);
    reported = dwfl_linux_proc_maps_report(dwfl, maps);
    std::fclose(maps);
    if (dwfl_report_end(dwfl, nullptr, nullptr) != 0) reported = -1;
  }
  engine* e = reported == 0 ? new (std::nothrow) engine{dwfl} : nullptr;
  if (e == nullptr) dwfl_end(dwfl);
  return e;
}

void close_engine(engine* e) noexcept {
  if (e == nullptr) return;
  dwfl_end(e->dwfl);
  delete e;
}

bool symbol_name(engine* e, const void* address, std::string& full) {
  const Dwarf_Addr a = engine_address(address);
  Dwfl_Module* module = module_at(e, a);
  if (module == nullptr) return false;
  const char* path = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  std::string text(slash != nullptr ? slash + 1 : path);
  const char* symbol = dwfl_module_addrname(module, a);
  if (symbol != nullptr && symbol[0] != '\0') {
    // A versioned symbol ("name@@VERSION") names the function before its '@'; mangled names
    // never hold one.
    const char* at = std::strchr(symbol, '@');
    const std::string plain = at == nullptr || at == symbol ? std::string(symbol) : std::string(symbol, at);
    text += '!';
    // Only "_Z" names are mangled function names; any other is the function's own name (a C
    // function named f or Pc must not be read as the type float or char*).
    text += plain.compare(0, 2, "_Z") == 0 ? zorvic::demangle(plain.c_str()) : plain;
  }
  full.swap(text);
  return true;
}

bool source_location(engine* e, const void* address, std::string& file, unsigned int& line) {
  int lineno = 0;
  const char* name = nullptr;
  if (!line_record(e, address, lineno, &name)) return false;
  file.assign(name);
  line = lineno > 0 ? static_cast<unsigned int>(lineno) : 0u;
  return true;
}

bool source_line(engine* e, const void* address, unsigned int& line) noexcept {
  int lineno = 0;
  if (!line_record(e, address, lineno, nullptr)) return false;
  line = lineno > 0 ? static_cast<unsigned int>(lineno) : 0u;
  return true;
}

calls current = {&walk_stack, &open_engine, &close_engine, &symbol_name, &source_location, &source_line};

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
