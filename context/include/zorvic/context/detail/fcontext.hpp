// The context switch primitives: three functions with plain C names, written in assembly per
// processor and ABI.
//
// A context is a suspended flow of control that owns a stack. Its handle (fcontext_t) is the
// address of the saved-context record that lies on that stack; a handle is good for exactly one
// resume, after which the flow runs on and overwrites the record. Nothing is allocated, checked or
// locked: the stack memory belongs to the caller of make_fcontext, and arguments are trusted.
//
// Every switch returns a transfer_t: `origin` is the context that was just left (resuming it
// continues that flow), `data` the pointer handed over by whoever switched. A context function
// receives the same record as its only argument; if it ever returns, the process ends at once
// with _exit(0).
#ifndef ZORVIC_CONTEXT_DETAIL_FCONTEXT_HPP
#define ZORVIC_CONTEXT_DETAIL_FCONTEXT_HPP

#include <cstddef>

#include "zorvic/context/config.hpp"

namespace zorvic {
namespace context {
namespace detail {

typedef void* fcontext_t;

struct transfer_t {
  fcontext_t origin;  // the context that was just left
  void* data;         // the pointer passed through the switch
};

// pre:  [top - size, top) is stack memory that outlives the context; size leaves room for the
//       64-byte record below (top - 8) rounded down to 16, and for what fn needs.
// post: a fresh context that, on its first resume, calls fn with the resumer's transfer_t; the
//       handle is 16-byte aligned, at least 72 bytes below top. The creator's MXCSR and x87
//       control word become the context's initial floating-point settings.
extern "C" ZORVIC_CONTEXT_DECL fcontext_t make_fcontext(void* top, std::size_t size, void (*fn)(transfer_t));

// pre:  `to` is a handle not resumed before.
// post: returns only when some flow resumes the caller; the result's origin is the context that
//       resumed it, data what that flow passed.
extern "C" ZORVIC_CONTEXT_DECL transfer_t jump_fcontext(fcontext_t const to, void* data);

// As jump_fcontext, but first runs fn({origin, data}) on the stack of `to`; what fn returns
// arrives where `to` resumes (as its switch call's result, or, for a fresh context, as the
// argument of its context function).
extern "C" ZORVIC_CONTEXT_DECL transfer_t ontop_fcontext(fcontext_t const to, void* data,
                                                         transfer_t (*fn)(transfer_t));

}  // namespace detail
}  // namespace context
}  // namespace zorvic

#endif  // ZORVIC_CONTEXT_DETAIL_FCONTEXT_HPP
