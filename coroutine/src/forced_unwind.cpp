// A forced unwind (the unwinder's single cleanup phase, as thread cancellation uses) of a C++
// exception object made the way a throw makes it. Against throw, it saves the search phase (a
// second walk over the same frames, with every personality call) and the ontop frame of the
// resume that used to raise it: destroying a suspended generator costs one frame walk.
//
// Why a C++ object and not a foreign exception: a handler entered for a foreign exception
// terminates the program when the thread is already handling an exception (the runtime cannot
// stack a foreign one), and generators are destroyed inside catch blocks. A C++ object is
// stacked, copied into exception_ptr and rethrown like any other.
//
// This needs the Itanium C++ ABI with the table-driven unwinder and libstdc++'s exception record
// (GCC and Clang on Linux, and MinGW: DWARF-2 exceptions on i686; on x86_64 the system's unwind
// tables, where libgcc raises the forced unwind through the system's dispatch as it raises a
// throw): the same runtime on all of our targets. With another C++ runtime the unwind is
// thrown, with its search phase.
#include "zorvic/coroutine/detail/forced_unwind.hpp"

#include <new>
#include <typeinfo>

#include "zorvic/config.hpp"

#if defined(__GLIBCXX__)  // defined by every header of libstdc++
#  include <cxxabi.h>
#  include <unwind.h>
#  include <ext/atomicity.h>
#endif

#if defined(ZORVIC_HAS_ASAN)
#  include <sanitizer/asan_interface.h>
#endif

namespace zorvic {
namespace coroutines {
namespace detail {

#if defined(__GLIBCXX__)

namespace {

// The thread's exception bookkeeping of the C++ runtime, as the Itanium C++ ABI lays it out
// (cxxabi.h declares it incomplete). A throw counts its exception here before raising it and the
// handler that catches it uncounts it; the forced unwind must count it the same way.
struct eh_globals {
  void* caught_exceptions;
  unsigned int uncaught_exceptions;
};

// Never stops the walk: it ends in the handler (catch (...)) that the personality routine finds.
_Unwind_Reason_Code keep_unwinding(int, _Unwind_Action, _Unwind_Exception_Class, _Unwind_Exception*,
                                   _Unwind_Context*, void*) {
  return _URC_NO_REASON;
}

}  // namespace

int raise_forced_unwind() {
  // __cxa_allocate_exception falls back on the runtime's emergency pool, and terminates if that
  // is exhausted too, as a throw would.
  void* object = abi::__cxa_allocate_exception(sizeof(forced_unwind));
  ::new (object) forced_unwind();
  // Sets the exception class, the type and the cleanup that frees the object when the last
  // handler of it ends (forced_unwind is trivially destructible: no destructor to register).
  // The object is reference counted (exception_ptr shares it): the raise holds the first
  // reference, which a throw sets right after the same call. The count is the first word of the
  // runtime's record.
  void* record =
      abi::__cxa_init_primary_exception(object, const_cast<std::type_info*>(&typeid(forced_unwind)), nullptr);
  *static_cast<_Atomic_word*>(record) = 1;
  ++static_cast<eh_globals*>(static_cast<void*>(abi::__cxa_get_globals()))->uncaught_exceptions;
#  if defined(ZORVIC_HAS_ASAN)
  // What the sanitizer's interception of a throw does: the frames the unwind leaves lose their
  // poisoned redzones.
  __asan_handle_no_return();
#  endif
  // The unwind header ends the runtime's record, right before the object (the ABI's layout).
  _Unwind_Exception* header = static_cast<_Unwind_Exception*>(object) - 1;
  // A tail call where the compiler makes one: the walk then starts in the caller's frame.
  return _Unwind_ForcedUnwind(header, &keep_unwinding, nullptr);
}

#else

int raise_forced_unwind() { throw forced_unwind(); }

#endif

}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic
