// The Windows side of the debug-engine backend behind its seam: the capture, the connection to
// the debug engine (its COM set-up and release, handles), the stack left and the names from the
// export tables. Under Wine the engine attaches but implements none of its lookups.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "detail/os.hpp"
#include "handle_census.hpp"
#include "wine.hpp"
#include "zorvic/config.hpp"
#include "zorvic/system/error_code.hpp"

namespace os = zorvic::stacktrace::detail::os;

namespace {

struct walk_record {
  std::vector<const void*> addresses;
  std::size_t max;
};

bool record_frame(void* state, const void* address, bool interrupted) noexcept {
  auto* r = static_cast<walk_record*>(state);
  if (interrupted) return false;  // never on Windows: every frame is a return address
  r->addresses.push_back(address);
  return r->addresses.size() < r->max;
}

ZORVIC_NOINLINE std::uintptr_t walk_here(walk_record& r) {
  os::current.walk_stack(&record_frame, &r);
  // The return address of the call above lies in this function, after the call.
  return reinterpret_cast<std::uintptr_t>(&walk_here);
}

ZORVIC_NOINLINE void deep(int n, walk_record& r) {
  if (n == 0) {
    walk_here(r);
    return;
  }
  deep(n - 1, r);
  asm volatile("");  // the recursion is no tail call
}

TEST(win32_capture, the_walk_reports_return_addresses_innermost_first) {
  walk_record r{{}, 256};
  const std::uintptr_t here = walk_here(r);
  ASSERT_GE(r.addresses.size(), 2u);
  // The first frames are inside the seam's walk and this function's caller chain; one of the
  // first few return addresses lies just after walk_here's start.
  bool found = false;
  for (std::size_t i = 0; i < 4 && i < r.addresses.size(); ++i) {
    const auto a = reinterpret_cast<std::uintptr_t>(r.addresses[i]);
    found = found || (a > here && a < here + 256);
  }
  EXPECT_TRUE(found);
}

TEST(win32_capture, a_walk_deeper_than_one_capture_step_sees_every_frame_and_stops_when_asked) {
  walk_record all{{}, 1000};
  deep(150, all);
  EXPECT_GT(all.addresses.size(), 150u);
  walk_record few{{}, 70};
  deep(150, few);
  ASSERT_EQ(few.addresses.size(), 70u);
  for (std::size_t i = 0; i < 70; ++i) EXPECT_EQ(few.addresses[i], all.addresses[i]) << i;
}

// Whether the calling thread's COM is uninitialised: a fresh initialisation then answers S_OK.
bool com_uninitialised_here() {
  const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(hr)) ::CoUninitialize();
  return hr == S_OK;
}

TEST(win32_engine, a_connection_attaches_and_its_close_undoes_the_com_initialisation) {
  std::thread([] {
    os::engine* e = os::current.open_engine();
    ASSERT_NE(e, nullptr);
    // The connection's own multithreaded initialisation is in force while it is open.
    EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    os::current.close_engine(e);
    EXPECT_TRUE(com_uninitialised_here());
  }).join();
}

TEST(win32_engine, on_a_thread_in_another_apartment_the_engine_is_used_and_that_apartment_stays) {
  std::thread([] {
    ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    os::engine* e = os::current.open_engine();
    EXPECT_NE(e, nullptr);
    os::current.close_engine(e);
    // Still in the program's own apartment: a second initialisation of that model is S_FALSE.
    const HRESULT again = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(again, S_FALSE);
    if (SUCCEEDED(again)) ::CoUninitialize();
    ::CoUninitialize();
    EXPECT_TRUE(com_uninitialised_here());
  }).join();
}

TEST(win32_engine, connections_opened_and_closed_leave_no_handle_behind) {
  os::current.close_engine(os::current.open_engine());  // what the engine loads once stays
  const zorvic_test::handle_census before = zorvic_test::handle_census::take();
  for (int i = 0; i < 5; ++i) os::current.close_engine(os::current.open_engine());
  EXPECT_EQ(zorvic_test::handle_census::take(), before);
}

TEST(win32_engine, lookups_answer_or_fail_without_touching_their_outputs) {
  os::engine* e = os::current.open_engine();
  ASSERT_NE(e, nullptr);
  const void* here = reinterpret_cast<const void*>(&com_uninitialised_here);
  std::string name = "untouched";
  std::string file = "untouched";
  unsigned int line = 12345;
  if (zorvic_test::running_under_wine()) {
    // Wine's engine answers E_NOTIMPL: every lookup takes its failure path.
    EXPECT_FALSE(os::current.symbol_name(e, here, name));
    EXPECT_FALSE(os::current.source_location(e, here, file, line));
    EXPECT_FALSE(os::current.source_line(e, here, line));
    EXPECT_EQ(name, "untouched");
    EXPECT_EQ(file, "untouched");
    EXPECT_EQ(line, 12345u);
  } else {
    ASSERT_TRUE(os::current.symbol_name(e, here, name));
    EXPECT_NE(name.find("!"), std::string::npos) << name;
    EXPECT_NE(name.find("com_uninitialised_here"), std::string::npos) << name;
  }
  os::current.close_engine(e);
}

ZORVIC_NOINLINE std::size_t stack_left_below(std::size_t bytes) {
  char* deeper = static_cast<char*>(__builtin_alloca(bytes));
  asm volatile("" : : "r"(deeper) : "memory");
  return os::current.stack_left();
}

struct thread_stack {
  std::size_t left;
  std::size_t reserved;
};

DWORD WINAPI measure_thread_stack(void* out) {
  auto* m = static_cast<thread_stack*>(out);
  m->left = os::current.stack_left();
  using limits_fn = void(WINAPI*)(PULONG_PTR, PULONG_PTR);
  const auto limits = reinterpret_cast<limits_fn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "GetCurrentThreadStackLimits")));
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  limits(&low, &high);
  m->reserved = high - low;
  return 0;
}

TEST(win32_stack, the_stack_left_shrinks_as_the_stack_deepens_and_fits_the_reservation) {
  const std::size_t top = stack_left_below(16);
  ASSERT_NE(top, os::unknown_stack);
  const std::size_t below = stack_left_below(64 * 1024);
  EXPECT_LE(below, top - 63 * 1024);
  EXPECT_GT(below, top - 68 * 1024);
  thread_stack on_thread{0, 0};
  HANDLE t = ::CreateThread(nullptr, 256 * 1024, &measure_thread_stack, &on_thread,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(t, nullptr);
  ::WaitForSingleObject(t, INFINITE);
  ::CloseHandle(t);
  EXPECT_GT(on_thread.left, 64u * 1024);
  EXPECT_LT(on_thread.left, on_thread.reserved);
}

TEST(win32_symbols, an_export_is_named_with_its_module_and_its_demangled_name) {
  // An exported function of zorvic_system.dll, a little past its start.
  const auto* f = reinterpret_cast<const unsigned char*>(&zorvic::system::system_category);
  std::string full;
  ASSERT_TRUE(os::current.dynamic_symbol(f + 1, full));
  EXPECT_EQ(full, "zorvic_system.dll!zorvic::system::system_category()");
}

TEST(win32_symbols, an_address_in_no_module_has_no_name) {
  void* block = ::VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(block, nullptr);
  std::string full = "untouched";
  EXPECT_FALSE(os::current.dynamic_symbol(block, full));
  EXPECT_EQ(full, "untouched");
  ::VirtualFree(block, 0, MEM_RELEASE);
}

TEST(win32_symbols, loading_and_unloading_a_module_changes_the_generation) {
  // A DLL of this build that this program does not load otherwise.
  ASSERT_EQ(::GetModuleHandleA("zorvic_stacktrace_noop.dll"), nullptr);
  const unsigned long long before = os::current.module_generation();
  EXPECT_EQ(os::current.module_generation(), before);
  HMODULE m = ::LoadLibraryA("zorvic_stacktrace_noop.dll");
  ASSERT_NE(m, nullptr);
  const unsigned long long loaded = os::current.module_generation();
  EXPECT_NE(loaded, before);
  ::FreeLibrary(m);
  EXPECT_NE(os::current.module_generation(), loaded);
}

}  // namespace
