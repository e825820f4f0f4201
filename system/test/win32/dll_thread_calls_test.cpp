// Every zorvic DLL turns off the loader's thread attach and detach calls when it is loaded. The
// loader records that in the module's entry (the "no thread calls" flag), which is read here for
// zorvic_system.dll and, as the control, for the test probe DLL, which is built without the
// shared entry point and so keeps its thread calls.
#include <windows.h>
// windows.h first: winternl.h needs its types.
#include <winternl.h>

#include <gtest/gtest.h>

#include "zorvic/system/error_code.hpp"

extern "C" const void* zorvic_probe_system_category();

namespace {

// The head of the loader's module entry, as the 32-bit loaders of Windows and Wine lay it out.
struct loader_entry {
  LIST_ENTRY in_load_order;
  LIST_ENTRY in_memory_order;
  LIST_ENTRY in_initialization_order;
  void* base;
  void* entry_point;
  ULONG image_size;
  UNICODE_STRING full_name;
  UNICODE_STRING base_name;
  ULONG flags;
};
constexpr ULONG no_thread_calls = 0x00040000;

using find_entry_fn = LONG(NTAPI*)(void*, loader_entry**);

// The loader's entry of the module holding `address` (nullptr when there is none).
loader_entry* entry_of(const void* address) {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  const auto find = reinterpret_cast<find_entry_fn>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "LdrFindEntryForAddress")));
  if (find == nullptr) return nullptr;
  loader_entry* entry = nullptr;
  return find(const_cast<void*>(address), &entry) >= 0 ? entry : nullptr;
}

TEST(dll_thread_calls, a_zorvic_dll_has_them_off_and_an_ordinary_dll_keeps_them) {
  const loader_entry* zorvic = entry_of(&zorvic::system::system_category());
  const loader_entry* probe = entry_of(reinterpret_cast<const void*>(&zorvic_probe_system_category));
  ASSERT_NE(zorvic, nullptr);
  ASSERT_NE(probe, nullptr);
  ASSERT_EQ(zorvic->base, ::GetModuleHandleA("zorvic_system.dll"));
  ASSERT_NE(probe->base, zorvic->base);
  EXPECT_NE(zorvic->flags & no_thread_calls, 0u);
  EXPECT_EQ(probe->flags & no_thread_calls, 0u);
}

}  // namespace
