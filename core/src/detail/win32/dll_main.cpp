// The entry point of every zorvic DLL. No library keeps per-thread state that needs the loader's
// thread attach and detach calls (thread_local objects and their destructors live in the C++
// runtime's own keys), so each DLL turns them off at load: a thread start or exit then no longer
// takes the loader lock to call into every zorvic DLL.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(instance);
  return TRUE;
}
