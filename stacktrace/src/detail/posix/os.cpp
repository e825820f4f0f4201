// Linux: return addresses from the unwinder of the C++ runtime; symbols, files and lines from
// elfutils' libdw, with the modules the dynamic linker lists (modules.hpp); the low-stack names
// from the dynamic linker's tables (dladdr).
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
#include "detail/posix/modules.hpp"
#include "detail/posix/source_lines.hpp"
#include "detail/posix/symbol_index.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

struct engine {
  Dwfl* dwfl = nullptr;
  // Built on the first lookup in each module; a module lives as long as the session.
  std::unordered_map<Dwfl_Module*, std::unique_ptr<symbol_index>> symbols;
  // The images of the modules without a file (the vDSO), read until dwfl ends.
  std::vector<std::unique_ptr<memory_image>> images;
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

}  // namespace

void walk_stack(frame_visitor visit, void* state) noexcept {
  walk_state walk{visit, state};
  _Unwind_Backtrace(&unwind_step, &walk);
}

engine* open_engine() noexcept {
  engine* e = new (std::nothrow) engine;
  if (e == nullptr) return nullptr;
  e->dwfl = dwfl_begin(&module_callbacks);
  bool reported = false;
  try {
    reported = e->dwfl != nullptr && report_loaded_modules(e->dwfl, e->images);
  } catch (const std::bad_alloc&) {
  }
  if (!reported) {
    close_engine(e);
    return nullptr;
  }
  return e;
}

void close_engine(engine* e) noexcept {
  if (e == nullptr) return;
  // The modules read from the images until the session ends: the images go after it.
  if (e->dwfl != nullptr) dwfl_end(e->dwfl);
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
  const Dwarf_Addr a = engine_address(address);
  Dwfl_Module* module = module_at(e, a);
  return module != nullptr && locate(module, a, &file, &line, nullptr);
}

bool source_line(engine* e, const void* address, unsigned int& line) noexcept {
  const Dwarf_Addr a = engine_address(address);
  Dwfl_Module* module = module_at(e, a);
  return module != nullptr && locate(module, a, nullptr, &line, nullptr);
}

bool inlined_calls(engine* e, const void* address, std::vector<inlined_call>& chain) {
  const Dwarf_Addr a = engine_address(address);
  Dwfl_Module* module = module_at(e, a);
  return module != nullptr && locate(module, a, nullptr, nullptr, &chain);
}

calls current = {&walk_stack,  &open_engine,   &close_engine, &symbol_name,    &source_location,
                 &source_line, &inlined_calls, &stack_left,   &dynamic_symbol, &module_generation};

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
