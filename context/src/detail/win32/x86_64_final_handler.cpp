// The exception handler of a context's first frame on 64-bit Windows (the entry trampoline of
// asm/x86_64_ms_pe_gas.S names it in its unwind information). The search for a handler walks the
// unwind tables and ends at that frame, so an exception that nobody inside the context handles
// arrives here instead of at the frame at the base of the thread's own stack, which it does
// what that frame does: it asks the process's unhandled-exception filter, continues when the
// filter says so (the C++ runtime's filter does for a C++ exception, whose throw then calls
// std::terminate) and ends the process with the exception's code otherwise.
#include <windows.h>

extern "C" EXCEPTION_DISPOSITION zorvic_fcontext_final_handler(EXCEPTION_RECORD* record, void*,
                                                               CONTEXT* context, void*) {
  // The unwind that follows a search (a handler was found further in) passes here too.
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0)
    return ExceptionContinueSearch;
  EXCEPTION_POINTERS pointers{record, context};
  if (::UnhandledExceptionFilter(&pointers) == EXCEPTION_CONTINUE_EXECUTION)
    return ExceptionContinueExecution;
  ::TerminateProcess(::GetCurrentProcess(), record->ExceptionCode);
  return ExceptionContinueSearch;  // not reached
}
