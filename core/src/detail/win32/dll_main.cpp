// The entry point of every zorvic DLL that has no thread_local destructors (THREAD_CALLS in
// cmake/zorvic.cmake): it asks the loader to stop calling it at each thread's start and exit,
// so that those no longer take the loader lock to enter every zorvic DLL.
//
// The loader grants this only to a DLL without a static TLS directory. The mingw-w64 runtime
// gives every DLL one (its own thread callbacks live there), so with that toolchain the request
// is refused and the DLL keeps its thread calls; the entry point stays for toolchains whose DLLs
// have none. Either way nothing of a library depends on the outcome.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(instance);
  return TRUE;
}
