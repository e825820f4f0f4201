/* Context switch primitives for x86_64, System V ABI (Linux, ELF).

   A context handle is the address of a saved-context record on the suspended context's own stack.
   Linux keeps no per-thread stack bounds, fiber data or exception chain in a thread block (the
   thread pointer %fs names TLS only, and unwinding is table driven), so a switch saves only the
   registers the ABI makes callee-saved, the two floating-point control registers and the resume
   address.

   Record written by jump_fcontext / ontop_fcontext (64 bytes, the handle is 16-byte aligned):

     offset  content                                   restored into
     +0x00   MXCSR (32 bits)                           MXCSR
     +0x04   x87 control word (16 bits; +0x06 unused)  x87 control word
     +0x08   R12                                       R12
     +0x10   R13                                       R13
     +0x18   R14                                       R14
     +0x20   R15                                       R15
     +0x28   RBX                                       RBX
     +0x30   RBP                                       RBP
     +0x38   resume address (the call's own return address)

   A record written by make_fcontext has the same shape and lies 64 bytes below
   ((top - 8) rounded down to 16): RBX holds the context function, RBP is 0 (frame-pointer walks
   end there) and the resume address is the entry trampoline (one byte into it, see there). The
   stack size is not needed.

   A transfer_t {origin, data} is two INTEGER words: it is returned in RAX:RDX and passed by value
   in RDI:RSI. Every record is 16-byte aligned, so a function entered on it (the context function
   from the trampoline, the on-top function) sees RSP = 8 (mod 16) as the ABI demands. */

#if !defined(__x86_64__) || defined(__ILP32__)
#error "x86_64_sysv.S is for the x86_64 System V (LP64) target only"
#endif

    .text

/* transfer_t jump_fcontext(fcontext_t to, void* data) */
    .globl  jump_fcontext
    .type   jump_fcontext, @function
    .p2align 4
jump_fcontext:
    .cfi_startproc
    leaq    -0x38(%rsp), %rsp       /* RSP = origin: the record below our return address */
    .cfi_adjust_cfa_offset 0x38
    stmxcsr (%rsp)                  /* [origin+0x00] = MXCSR */
    fnstcw  0x04(%rsp)              /* [origin+0x04] = x87 control word */
    movq    %r12, 0x08(%rsp)        /* callee-saved registers into the record */
    movq    %r13, 0x10(%rsp)
    movq    %r14, 0x18(%rsp)
    movq    %r15, 0x20(%rsp)
    movq    %rbx, 0x28(%rsp)
    movq    %rbp, 0x30(%rsp)
    movq    %rsp, %rax              /* RAX = origin (first word of the result) */

    movq    %rdi, %rsp              /* RSP = to: now on the target's stack */
    ldmxcsr (%rsp)                  /* MXCSR = [to+0x00] */
    fldcw   0x04(%rsp)              /* x87 control word = [to+0x04] */
    movq    0x08(%rsp), %r12        /* callee-saved registers of the target */
    movq    0x10(%rsp), %r13
    movq    0x18(%rsp), %r14
    movq    0x20(%rsp), %r15
    movq    0x28(%rsp), %rbx
    movq    0x30(%rsp), %rbp
    movq    0x38(%rsp), %r8         /* R8 = resume address */
    leaq    0x40(%rsp), %rsp        /* pop the record and the resume address */
    movq    %rsi, %rdx              /* RDX = data (second word of the result) */
    jmp     *%r8                    /* resume: the target's call returns {origin, data} */
    .cfi_endproc
    .size   jump_fcontext, .-jump_fcontext

/* transfer_t ontop_fcontext(fcontext_t to, void* data, transfer_t (*fn)(transfer_t)) */
    .globl  ontop_fcontext
    .type   ontop_fcontext, @function
    .p2align 4
ontop_fcontext:
    .cfi_startproc
    leaq    -0x38(%rsp), %rsp       /* RSP = origin, as in jump_fcontext */
    .cfi_adjust_cfa_offset 0x38
    stmxcsr (%rsp)
    fnstcw  0x04(%rsp)
    movq    %r12, 0x08(%rsp)
    movq    %r13, 0x10(%rsp)
    movq    %r14, 0x18(%rsp)
    movq    %r15, 0x20(%rsp)
    movq    %rbx, 0x28(%rsp)
    movq    %rbp, 0x30(%rsp)
    movq    %rsp, %rax              /* RAX = origin */

    movq    %rdi, %rsp              /* RSP = to */
    ldmxcsr (%rsp)
    fldcw   0x04(%rsp)
    movq    0x08(%rsp), %r12
    movq    0x10(%rsp), %r13
    movq    0x18(%rsp), %r14
    movq    0x20(%rsp), %r15
    movq    0x28(%rsp), %rbx
    movq    0x30(%rsp), %rbp
    leaq    0x38(%rsp), %rsp        /* [RSP] = the target's resume address: fn returns there */
    movq    %rax, %rdi              /* fn's argument: {origin, data} in RDI:RSI (RSI is data) */
    jmp     *%rdx                   /* fn's result (RAX:RDX) arrives where the target resumes */
    .cfi_endproc
    .size   ontop_fcontext, .-ontop_fcontext

/* fcontext_t make_fcontext(void* top, size_t size, void (*fn)(transfer_t)) */
    .globl  make_fcontext
    .type   make_fcontext, @function
    .p2align 4
make_fcontext:
    .cfi_startproc
    leaq    -0x08(%rdi), %rax       /* RAX = top - 8 */
    andq    $-16, %rax              /* rounded down to 16 */
    leaq    -0x40(%rax), %rax       /* RAX = handle: the 64-byte record below */
    stmxcsr (%rax)                  /* the creator's MXCSR and x87 control word */
    fnstcw  0x04(%rax)
    movq    %rdx, 0x28(%rax)        /* RBX slot = context function */
    movq    $0, 0x30(%rax)          /* RBP slot = 0 */
    leaq    .Lentry_resume(%rip), %rcx
    movq    %rcx, 0x38(%rax)        /* resume address = entry trampoline, past its first byte */
    ret
    .cfi_endproc
    .size   make_fcontext, .-make_fcontext

/* Entry trampoline: reached with RSP = handle + 0x40 and {origin, data} in RAX:RDX (what a jump
   passes, or the result of an on-top function). The return address is marked undefined, so
   unwinders and debuggers stop at the context's first frame. A fresh context resumes one byte
   into the trampoline: an on-top function run on a fresh context has that resume address as its
   return address, and unwinders look up the byte before a return address, which must therefore
   lie inside this frame's unwind information too. */
    .type   zorvic_fcontext_entry, @function
    .p2align 4
zorvic_fcontext_entry:
    .cfi_startproc
    .cfi_undefined rip
    nop
.Lentry_resume:
    movq    %rax, %rdi              /* argument = {origin, data} */
    movq    %rdx, %rsi
    call    *%rbx                   /* context function; RSP = 0 (mod 16) before the call */
    /* The context function returned: end the process with status 0. RSP is 16-byte aligned. */
    xorl    %edi, %edi
    call    _exit@PLT
    hlt                             /* _exit does not return */
    .cfi_endproc
    .size   zorvic_fcontext_entry, .-zorvic_fcontext_entry

    .section .note.GNU-stack,"",%progbits
