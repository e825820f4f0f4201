// Windows: the cache is a heap block named by a thread-local-storage slot of the system's, and
// a fiber-local slot naming the same block has a callback that drains it when the thread exits.
// Thread-local objects cannot hold it: with mingw-w64 they live in emulated TLS, which frees a
// thread's block before the thread-local destructors run, so a drain run by one would find a
// fresh, empty cache and leak the thread's stacks. The system clears a thread's fiber-local
// slots after their callbacks but keeps its thread-local slots: after the drain the thread's
// slot names `exited`, which is never written, so a generator destroyed later on that thread
// (by a thread-detach handler, say) gives its stack straight back to the system.
#include <windows.h>

#include "detail/thread_cache_slot.hpp"

namespace zorvic {
namespace coroutines {
namespace detail {
namespace os {

namespace {

stack_cache::thread_cache exited = {{}, 0, true, true};

void WINAPI at_thread_exit(void* value);

struct slots {
  DWORD tls = ::TlsAlloc();
  DWORD fls = ::FlsAlloc(&at_thread_exit);
  bool usable() const noexcept { return tls != TLS_OUT_OF_INDEXES && fls != FLS_OUT_OF_INDEXES; }
};

const slots& the_slots() noexcept {
  static const slots s;
  return s;
}

void WINAPI at_thread_exit(void* value) {
  stack_cache::thread_cache* c = static_cast<stack_cache::thread_cache*>(value);
  stack_cache::drain(*c);
  ::TlsSetValue(the_slots().tls, &exited);
  ::HeapFree(::GetProcessHeap(), 0, c);
}

}  // namespace

stack_cache::thread_cache* thread_cache_here() noexcept {
  const slots& s = the_slots();
  if (!s.usable()) return nullptr;
  void* value = ::TlsGetValue(s.tls);
  if (value == nullptr) {
    value = ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(stack_cache::thread_cache));
    if (value == nullptr) return nullptr;
    if (!::TlsSetValue(s.tls, value)) {
      ::HeapFree(::GetProcessHeap(), 0, value);
      return nullptr;
    }
  }
  return static_cast<stack_cache::thread_cache*>(value);
}

// The caller holds a cache from thread_cache_here(), so the slots are usable.
bool arm_drain() noexcept { return ::FlsSetValue(the_slots().fls, ::TlsGetValue(the_slots().tls)) != 0; }

}  // namespace os
}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic
