// Linux: return addresses from the unwinder of the C++ runtime; symbols, files and lines from
// elfutils' libdw, with the modules reported from /proc/self/maps; the low-stack names from the
// dynamic linker's tables (dladdr).
#include <dlfcn.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <unwind.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "detail/os.hpp"
#include "detail/posix/demangle_stack.hpp"
#include "detail/posix/symbol_index.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

struct engine {
  Dwfl* dwfl;
  // Built on the first lookup in each module; a module lives as long as the session.
  std::unordered_map<Dwfl_Module*, std::unique_ptr<symbol_index>> symbols;
};

namespace {

struct walk_state {
  frame_visitor visit;
  void* state;
};

_Unwind_Reason_Code unwind_step(_Unwind_Context* context, void* arg) {
  walk_state* walk = static_cast<walk_state*>(arg);
  // A frame a signal interrupted reports the interrupted instruction itself ("before the
  // instruction"); every other frame reports its return address.
  int before_instruction = 0;
  const auto ip = _Unwind_GetIPInfo(context, &before_instruction);
  // The outermost frames (the thread's start) report 0; there is nothing beyond them.
  if (ip == 0) return _URC_END_OF_STACK;
  return walk->visit(walk->state, reinterpret_cast<const void*>(ip), before_instruction != 0)
             ? _URC_NO_REASON
             : _URC_END_OF_STACK;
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
  engine* e = reported == 0 ? new (std::nothrow) engine{dwfl, {}} : nullptr;
  if (e == nullptr) dwfl_end(dwfl);
  return e;
}

void close_engine(engine* e) noexcept {
  if (e == nullptr) return;
  dwfl_end(e->dwfl);
  delete e;
}

namespace {

// The file name of a module path ("libc.so.6" of "/lib/x86_64-linux-gnu/libc.so.6").
const char* short_name(const char* path) noexcept {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Appends "!" and the shown name of a symbol.
void append_function(std::string& text, const std::string& shown) {
  if (shown.empty()) return;
  text += '!';
  text += shown;
}

// The program's own file name, for the executable, which the dynamic linker lists unnamed.
// Async-signal-safe: readlink into a buffer of the caller.
const char* own_program(char (&buffer)[256]) noexcept {
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  buffer[n > 0 ? n : 0] = '\0';
  return short_name(buffer);
}

// The bounds of the calling thread's stack, learnt once per thread; a thread's stack never moves.
struct stack_bounds {
  std::uintptr_t low;
  std::uintptr_t high;
};
thread_local stack_bounds this_thread_stack = {0, 0};

bool thread_stack(stack_bounds& bounds) noexcept {
  if (this_thread_stack.high == 0) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* low = nullptr;
    std::size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    this_thread_stack.low = reinterpret_cast<std::uintptr_t>(low);
    this_thread_stack.high = this_thread_stack.low + size;
  }
  bounds = this_thread_stack;
  return true;
}

}  // namespace

bool symbol_name(engine* e, const void* address, std::string& full) {
  const Dwarf_Addr a = engine_address(address);
  Dwfl_Module* module = module_at(e, a);
  if (module == nullptr) return false;
  const char* path = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (path == nullptr) return false;
  const char* const module_name = short_name(path);
  std::unique_ptr<symbol_index>& index = e->symbols[module];
  if (!index) index.reset(new symbol_index(module));
  const std::string* shown = index->name_at(a);
  std::string text;
  text.reserve(std::strlen(module_name) + 1 + (shown != nullptr ? shown->size() : 0));
  text += module_name;
  if (shown != nullptr) append_function(text, *shown);
  full.swap(text);
  return true;
}

bool dynamic_symbol(const void* address, std::string& full) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  char program[256];
  const char* module = info.dli_fname[0] != '\0' ? short_name(info.dli_fname) : own_program(program);
  std::string text(module);
  const char* symbol = info.dli_saddr != nullptr ? info.dli_sname : nullptr;
  if (symbol != nullptr) {
    const std::size_t left = stack_left();
    const bool fits = left == unknown_stack || left >= demangle_stack(std::strlen(symbol));
    // A name too long to demangle in the stack left is shown as the linker knows it.
    append_function(text, shown_name(symbol, fits));
  }
  full.swap(text);
  return true;
}

std::size_t stack_left() noexcept {
  const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  stack_t alternate{};
  if (sigaltstack(nullptr, &alternate) == 0 && (alternate.ss_flags & SS_ONSTACK) != 0) {
    const auto low = reinterpret_cast<std::uintptr_t>(alternate.ss_sp);
    return sp > low && sp <= low + alternate.ss_size ? sp - low : 0;
  }
  stack_bounds bounds{};
  if (!thread_stack(bounds) || sp <= bounds.low || sp > bounds.high) return unknown_stack;
  return sp - bounds.low;
}

unsigned long long module_generation() noexcept {
  unsigned long long generation = 0;
  // The first module's record carries the dynamic linker's load and unload counts.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t size, void* arg) {
        if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) {
          *static_cast<unsigned long long*>(arg) = info->dlpi_adds + info->dlpi_subs;
        }
        return 1;
      },
      &generation);
  return generation;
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

calls current = {&walk_stack,  &open_engine, &close_engine,   &symbol_name,      &source_location,
                 &source_line, &stack_left,  &dynamic_symbol, &module_generation};

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
