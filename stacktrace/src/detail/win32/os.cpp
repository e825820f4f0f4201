// Windows: return addresses from RtlCaptureStackBackTrace; names, files and lines from the debug
// engine (dbgeng.dll) attached to the own process without stopping it; the low-stack names from
// the export tables of the loaded modules; module loads and unloads from the loader's
// notifications.
#include <windows.h>
// windows.h first: dbgeng.h and winternl.h need its types.
#include <dbgeng.h>
#include <winternl.h>

#include <cxxabi.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "detail/os.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace os {

// The connection's state: the symbols interface is the only one held once it is open.
struct engine {
  bool com_initialized;
  DWORD com_thread;  // the thread whose COM initialisation is to be undone
  IDebugSymbols* symbols;
};

namespace {

// The engine takes 64-bit offsets; a 32-bit address is sign-extended into one.
ULONG64 engine_offset(const void* address) noexcept {
  return static_cast<ULONG64>(static_cast<LONG64>(reinterpret_cast<std::intptr_t>(address)));
}

// The interfaces by their identifiers (the headers only declare them).
const GUID client_iid = {0x27fe5639, 0x8407, 0x4f47, {0x83, 0x64, 0xee, 0x11, 0x8f, 0xb0, 0x8a, 0xc8}};
const GUID control_iid = {0x5182e668, 0x105e, 0x416e, {0xad, 0x92, 0x24, 0xef, 0x80, 0x04, 0x24, 0xba}};
const GUID symbols_iid = {0x8c31e98c, 0x983a, 0x48a5, {0x90, 0x16, 0x6f, 0xe5, 0xd6, 0x67, 0xa9, 0x50}};

template <typename T>
void release(T*& p) noexcept {
  if (p != nullptr) p->Release();
  p = nullptr;
}

}  // namespace

void walk_stack(frame_visitor visit, void* state) noexcept {
  // In steps that older systems accept (skip + count below 63); each step walks again from here.
  constexpr ULONG step = 62;
  void* frames[step];
  for (ULONG skip = 0;; skip += step) {
    const USHORT n = ::RtlCaptureStackBackTrace(skip, step, frames, nullptr);
    for (USHORT i = 0; i < n; ++i) {
      // The outermost frame (the thread's start) may report 0; there is nothing beyond it.
      if (frames[i] == nullptr || !visit(state, frames[i], false)) return;
    }
    if (n < step) return;
  }
}

engine* open_engine() noexcept {
  engine* e = new (std::nothrow) engine{false, ::GetCurrentThreadId(), nullptr};
  if (e == nullptr) return nullptr;
  // On a thread already in another apartment this fails; the engine is used all the same.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  e->com_initialized = com == S_OK || com == S_FALSE;
  IDebugClient* client = nullptr;
  IDebugControl* control = nullptr;
  if (SUCCEEDED(::DebugCreate(client_iid, reinterpret_cast<void**>(&client))) &&
      SUCCEEDED(client->QueryInterface(control_iid, reinterpret_cast<void**>(&control))) &&
      SUCCEEDED(client->AttachProcess(0, ::GetCurrentProcessId(),
                                      DEBUG_ATTACH_NONINVASIVE | DEBUG_ATTACH_NONINVASIVE_NO_SUSPEND)) &&
      SUCCEEDED(control->WaitForEvent(DEBUG_WAIT_DEFAULT, INFINITE))) {
    // A failure leaves the interface null: the connection is then not ready.
    client->QueryInterface(symbols_iid, reinterpret_cast<void**>(&e->symbols));
  }
  release(control);
  release(client);
  if (e->symbols == nullptr) {
    close_engine(e);
    return nullptr;
  }
  return e;
}

void close_engine(engine* e) noexcept {
  if (e == nullptr) return;
  release(e->symbols);
  // COM is initialised per thread: a session closed by another thread than the one that opened
  // it (a symbol cache's) cannot undo the opener's initialisation.
  if (e->com_initialized && e->com_thread == ::GetCurrentThreadId()) ::CoUninitialize();
  delete e;
}

bool symbol_name(engine* e, const void* address, std::string& full) {
  char buffer[256];
  buffer[0] = '\0';
  ULONG needed = 0;
  const ULONG64 offset = engine_offset(address);
  if (e->symbols->GetNameByOffset(offset, buffer, sizeof buffer, &needed, nullptr) == S_OK) {
    full.assign(buffer);
    return true;
  }
  if (needed == 0) return false;
  // A longer name: a second call with exactly the size the engine asked for.
  std::string longer(needed, '\0');
  if (e->symbols->GetNameByOffset(offset, &longer[0], needed, &needed, nullptr) != S_OK) return false;
  longer.resize(std::strlen(longer.c_str()));
  full.swap(longer);
  return true;
}

bool source_location(engine* e, const void* address, std::string& file, unsigned int& line) {
  char buffer[256];
  buffer[0] = '\0';
  ULONG found_line = 0;
  ULONG needed = 0;
  const ULONG64 offset = engine_offset(address);
  if (e->symbols->GetLineByOffset(offset, &found_line, buffer, sizeof buffer, &needed, nullptr) == S_OK) {
    file.assign(buffer);
    line = found_line;
    return true;
  }
  if (needed == 0) return false;
  std::string longer(needed, '\0');
  if (e->symbols->GetLineByOffset(offset, &found_line, &longer[0], needed, &needed, nullptr) != S_OK) {
    return false;
  }
  longer.resize(std::strlen(longer.c_str()));
  file.swap(longer);
  line = found_line;
  return true;
}

bool source_line(engine* e, const void* address, unsigned int& line) noexcept {
  ULONG found_line = 0;
  if (e->symbols->GetLineByOffset(engine_offset(address), &found_line, nullptr, 0, nullptr, nullptr) !=
      S_OK) {
    return false;
  }
  line = found_line;
  return true;
}

// IDebugSymbols tells no inlined calls.
bool inlined_calls(engine*, const void*, std::vector<inlined_call>&) { return false; }

namespace {

// The system keeps the guard page and a reserve below it for raising the stack-overflow
// exception: that much of the reservation is never the program's.
constexpr std::size_t stack_reserve = 3 * 4096;

using stack_limits_fn = void(WINAPI*)(PULONG_PTR, PULONG_PTR);

stack_limits_fn stack_limits() noexcept {
  static const stack_limits_fn limits = reinterpret_cast<stack_limits_fn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "GetCurrentThreadStackLimits")));
  return limits;
}

}  // namespace

// Windows has no alternate signal stack: the stack is the one the thread block names, which a
// context switch of this collection keeps up to date.
std::size_t stack_left() noexcept {
  const stack_limits_fn limits = stack_limits();
  if (limits == nullptr) return unknown_stack;
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  limits(&low, &high);
  const auto sp = reinterpret_cast<ULONG_PTR>(__builtin_frame_address(0));
  if (sp <= low || sp > high) return unknown_stack;
  const std::size_t left = sp - low;
  return left > stack_reserve ? left - stack_reserve : 0;
}

namespace {

// The name of the export of `module` nearest at or below `address`, or null.
const char* export_at(HMODULE module, const void* address) noexcept {
  const auto base = reinterpret_cast<const unsigned char*>(module);
  const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (dir.VirtualAddress == 0 || dir.Size == 0) return nullptr;
  const auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  const auto functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  const auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const auto ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  const auto rva = static_cast<DWORD>(static_cast<const unsigned char*>(address) - base);
  const char* best = nullptr;
  DWORD best_rva = 0;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const DWORD f = functions[ordinals[i]];
    // A forwarded export points into the export directory itself, at the forwarder's text.
    if (f >= dir.VirtualAddress && f < dir.VirtualAddress + dir.Size) continue;
    if (f <= rva && (best == nullptr || f > best_rva)) {
      best = reinterpret_cast<const char*>(base + names[i]);
      best_rva = f;
    }
  }
  return best;
}

const char* short_name(const char* path) noexcept {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

// The demangler's need: its parse lives on the stack, sized by the name (about 32 words and 128
// bytes a character, beyond 4 KiB of its own frames).
constexpr std::size_t demangle_stack(std::size_t length) noexcept {
  return 4 * 1024 + (32 * sizeof(void*) + 128) * length;
}

}  // namespace

bool dynamic_symbol(const void* address, std::string& full) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module)) {
    return false;
  }
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(module, path, sizeof path);
  if (n == 0 || n == sizeof path) return false;
  std::string text(short_name(path));
  if (const char* symbol = export_at(module, address)) {
    text += '!';
    const std::size_t left = stack_left();
    const std::size_t length = std::strlen(symbol);
    char* demangled = nullptr;
    if (length > 2 && symbol[0] == '_' && symbol[1] == 'Z' &&
        (left == unknown_stack || left >= demangle_stack(length))) {
      int status = 0;
      demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
      if (status == -1) throw std::bad_alloc();
    }
    text += demangled != nullptr ? demangled : symbol;
    std::free(demangled);
  }
  full.swap(text);
  return true;
}

namespace {

// Counts the loader's load and unload notifications, registered once on first use. Without them
// every call reports a new generation, so a symbol cache rebuilds its session each time.
struct dll_notification_data;
using dll_notification_fn = VOID(CALLBACK*)(ULONG, const dll_notification_data*, PVOID);
using register_fn = LONG(NTAPI*)(ULONG, dll_notification_fn, PVOID, PVOID*);

std::atomic<unsigned long long> loader_events{0};

VOID CALLBACK count_loader_event(ULONG, const dll_notification_data*, PVOID) {
  loader_events.fetch_add(1, std::memory_order_relaxed);
}

// The registration ends with the library: a DLL unloaded while its callback is still registered
// would have the loader call into freed code.
class loader_watch {
 public:
  loader_watch() noexcept {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    const auto reg = reinterpret_cast<register_fn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "LdrRegisterDllNotification")));
    unregister_ = reinterpret_cast<unregister_fn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "LdrUnregisterDllNotification")));
    if (reg != nullptr && unregister_ != nullptr && reg(0, &count_loader_event, nullptr, &cookie_) < 0) {
      cookie_ = nullptr;
    }
  }
  ~loader_watch() {
    if (cookie_ != nullptr) unregister_(cookie_);
  }
  loader_watch(const loader_watch&) = delete;
  loader_watch& operator=(const loader_watch&) = delete;

  bool counting() const noexcept { return cookie_ != nullptr; }

 private:
  using unregister_fn = LONG(NTAPI*)(PVOID);
  unregister_fn unregister_ = nullptr;
  PVOID cookie_ = nullptr;
};

bool loader_events_counted() noexcept {
  static const loader_watch watch;
  return watch.counting();
}

}  // namespace

unsigned long long module_generation() noexcept {
  if (!loader_events_counted()) return loader_events.fetch_add(1, std::memory_order_relaxed) + 1;
  return loader_events.load(std::memory_order_relaxed);
}

calls current = {&walk_stack,  &open_engine,   &close_engine, &symbol_name,    &source_location,
                 &source_line, &inlined_calls, &stack_left,   &dynamic_symbol, &module_generation};

}  // namespace os
}  // namespace detail
}  // namespace stacktrace
}  // namespace zorvic
