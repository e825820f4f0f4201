/* Context switch primitives for AArch64, AAPCS64 (Linux, ELF, GNU assembler syntax).

   A context handle is the address of a saved-context record on the suspended context's own stack.
   Linux keeps no per-thread stack bounds, fiber data or exception chain in a thread block
   (TPIDR_EL0 names TLS only, and unwinding is table driven), so a switch saves only what AAPCS64
   makes callee-saved: x19-x28, the frame pointer x29, the link register x30, SP (the handle
   itself) and the low halves of v8-v15 (d8-d15); with them the floating-point control register
   FPCR (rounding mode, flush-to-zero, default NaN) and the resume address.

   Record written by jump_fcontext / ontop_fcontext (176 bytes; SP is 16-byte aligned at every
   call, so the handle is too):

     offset  content                                  restored into
     +0x00   FPCR (64-bit slot)                       FPCR
     +0x08   resume address (the call's x30)          PC
     +0x10   d8, +0x18 d9, ... +0x48 d15              d8-d15
     +0x50   x19, +0x58 x20, ... +0x98 x28            x19-x28
     +0xA0   x29                                      x29
     +0xA8   x30                                      x30 (jump_fcontext only)

   A record written by make_fcontext has the same shape and lies at ((top - 8) rounded down to 16)
   - 176: FPCR of the creator, resume address = the entry trampoline (one instruction into it,
   see there), x19 = the context function, x29 = x30 = 0 (frame-pointer walks end there); the
   other slots are left as they are and the stack size is not needed.

   A transfer_t {origin, data} is a composite of two pointers: it is passed by value in x0:x1 and
   returned in x0:x1. */

#if !defined(__aarch64__) || !defined(__LP64__) || !defined(__ELF__)
#error "aarch64_aapcs_elf_gas.S is for the AArch64 AAPCS64 (LP64) ELF target only"
#endif

    .text

/* The first half of both switches: lowers SP by the record (SP = origin) and stores FPCR, the
   resume address (the call's return address in x30) and the callee-saved registers into it. */
.macro save_record
    sub     sp, sp, #0xb0           /* SP = origin: the record on this stack */
    .cfi_adjust_cfa_offset 0xb0
    mrs     x9, fpcr
    stp     x9, x30, [sp, #0x00]    /* FPCR, resume address = our return address */
    stp     d8, d9, [sp, #0x10]     /* callee-saved registers into the record */
    stp     d10, d11, [sp, #0x20]
    stp     d12, d13, [sp, #0x30]
    stp     d14, d15, [sp, #0x40]
    stp     x19, x20, [sp, #0x50]
    stp     x21, x22, [sp, #0x60]
    stp     x23, x24, [sp, #0x70]
    stp     x25, x26, [sp, #0x80]
    stp     x27, x28, [sp, #0x90]
    stp     x29, x30, [sp, #0xa0]
    mov     x10, sp                 /* x10 = origin */
.endm

/* With SP = to: d8-d15 and x19-x28 of the target's record (FPCR, x29 and x30 are each switch's
   own). */
.macro load_callee_saved
    ldp     d8, d9, [sp, #0x10]
    ldp     d10, d11, [sp, #0x20]
    ldp     d12, d13, [sp, #0x30]
    ldp     d14, d15, [sp, #0x40]
    ldp     x19, x20, [sp, #0x50]
    ldp     x21, x22, [sp, #0x60]
    ldp     x23, x24, [sp, #0x70]
    ldp     x25, x26, [sp, #0x80]
    ldp     x27, x28, [sp, #0x90]
.endm

/* transfer_t jump_fcontext(fcontext_t to, void* data) */
    .globl  jump_fcontext
    .type   jump_fcontext, %function
    .p2align 4
jump_fcontext:
    .cfi_startproc
    save_record                     /* x10 = origin */
    mov     sp, x0                  /* SP = to: now on the target's stack */
    ldp     x9, x11, [sp, #0x00]    /* x9 = the target's FPCR, x11 = its resume address */
    msr     fpcr, x9
    load_callee_saved
    ldp     x29, x30, [sp, #0xa0]
    add     sp, sp, #0xb0           /* pop the record */
    mov     x0, x10                 /* x0 = origin (first word of the result); x1 = data */
    ret     x11                     /* resume: the target's call returns {origin, data} */
    .cfi_endproc
    .size   jump_fcontext, .-jump_fcontext

/* transfer_t ontop_fcontext(fcontext_t to, void* data, transfer_t (*fn)(transfer_t)) */
    .globl  ontop_fcontext
    .type   ontop_fcontext, %function
    .p2align 4
ontop_fcontext:
    .cfi_startproc
    save_record                     /* x10 = origin, as in jump_fcontext */
    mov     sp, x0                  /* SP = to */
    ldp     x9, x30, [sp, #0x00]    /* x30 = the target's resume address: fn returns there */
    msr     fpcr, x9
    load_callee_saved
    ldr     x29, [sp, #0xa0]        /* the x30 slot is not needed: x30 is the resume address */
    add     sp, sp, #0xb0
    mov     x0, x10                 /* fn's argument: {origin, data} in x0:x1 (x1 is data) */
    br      x2                      /* fn's result (x0:x1) arrives where the target resumes */
    .cfi_endproc
    .size   ontop_fcontext, .-ontop_fcontext

/* fcontext_t make_fcontext(void* top, size_t size, void (*fn)(transfer_t)) */
    .globl  make_fcontext
    .type   make_fcontext, %function
    .p2align 4
make_fcontext:
    .cfi_startproc
    sub     x0, x0, #0x08           /* x0 = top - 8 */
    and     x0, x0, #~0x0f          /* rounded down to 16 */
    sub     x0, x0, #0xb0           /* x0 = handle: the 176-byte record below */
    mrs     x9, fpcr                /* the creator's FPCR */
    adr     x10, .Lentry_resume     /* resume address = entry trampoline, past its first instruction */
    stp     x9, x10, [x0, #0x00]
    str     x2, [x0, #0x50]         /* x19 slot = context function */
    stp     xzr, xzr, [x0, #0xa0]   /* x29 = x30 = 0 */
    ret
    .cfi_endproc
    .size   make_fcontext, .-make_fcontext

/* Entry trampoline: reached with SP = handle + 0xB0 (16-byte aligned) and {origin, data} in x0:x1
   (what a jump passes, or the result of an on-top function), x19 = the context function, x29 = 0.
   The return address (x30) is marked undefined, so unwinders and debuggers stop at the context's
   first frame, and x29 = 0 ends frame-pointer walks. A fresh context resumes one instruction into
   the trampoline: an on-top function run on a fresh context has that resume address as its return
   address, and unwinders look up the byte before a return address, which must therefore lie
   inside this frame's unwind information too. */
    .type   zorvic_fcontext_entry, %function
    .p2align 4
zorvic_fcontext_entry:
    .cfi_startproc
    .cfi_undefined x30
    nop
.Lentry_resume:
    blr     x19                     /* context function({origin, data}) */
    /* The context function returned: end the process with status 0. */
    mov     w0, #0
    bl      _exit
    brk     #0x3e8                  /* _exit does not return */
    .cfi_endproc
    .size   zorvic_fcontext_entry, .-zorvic_fcontext_entry

    .section .note.GNU-stack,"",%progbits
