/* Context switch primitives for i386, System V ABI (Linux, ELF).

   A context handle is the address of a saved-context record on the suspended context's own stack.
   Linux keeps no per-thread stack bounds, fiber data or exception chain in a thread block (the
   %gs segment names TLS only, and unwinding is table driven), so a switch saves only the
   registers the ABI makes callee-saved, the two floating-point control registers and the resume
   address.

   Calls follow cdecl: arguments on the stack, the caller removes them. A transfer_t (two words)
   is returned in memory: the caller passes a hidden pointer to the result as the first argument,
   the callee stores the result there, returns the pointer in EAX and pops it (ret $4). A switch
   therefore keeps the suspended call's hidden pointer in its record and the resuming side stores
   {origin, data} through it.

   Record written by jump_fcontext / ontop_fcontext (the handle is 16-byte aligned, since the
   caller's call site was):

     offset  content                                   restored into
     +0x00   MXCSR                                     MXCSR
     +0x04   x87 control word (16 bits; +0x06 unused)  x87 control word
     +0x08   EDI                                       EDI
     +0x0C   ESI                                       ESI
     +0x10   EBX                                       EBX
     +0x14   EBP                                       EBP
     +0x18   (padding that keeps the handle aligned)
     +0x1C   resume address (the call's own return address)
     +0x20   hidden result pointer of the suspended call
     +0x24   the call's arguments (to, data[, fn]): they belong to the callee, so an on-top
     +0x28   switch reuses +0x24 and +0x28 as its function's transfer_t argument

   A record written by make_fcontext occupies 64 bytes, ((top - 8) rounded down to 16) - 64:

     +0x00   MXCSR, +0x04 x87 control word of the creator
     +0x10   EBX = context function
     +0x14   EBP = 0 (frame-pointer walks end there)
     +0x1C   resume address = entry trampoline (one byte into it, see there)
     +0x20   hidden result pointer = handle + 0x30 (the transfer slot)
     +0x30   transfer slot: {origin, data}, which becomes the context function's argument
   The EDI and ESI slots are left as they are; the stack size is not needed. */

#if !defined(__i386__)
#error "i386_sysv.S is for the i386 System V target only"
#endif

    .text

/* transfer_t jump_fcontext(fcontext_t to, void* data)
   On entry: [ESP] return address, [ESP+4] hidden result pointer, [ESP+8] to, [ESP+12] data. */
    .globl  jump_fcontext
    .type   jump_fcontext, @function
    .p2align 4
jump_fcontext:
    .cfi_startproc
    leal    -0x1c(%esp), %esp       /* ESP = origin: the record below our return address */
    .cfi_adjust_cfa_offset 0x1c
    stmxcsr (%esp)                  /* [origin+0x00] = MXCSR */
    fnstcw  0x04(%esp)              /* [origin+0x04] = x87 control word */
    movl    %edi, 0x08(%esp)        /* callee-saved registers into the record */
    movl    %esi, 0x0c(%esp)
    movl    %ebx, 0x10(%esp)
    movl    %ebp, 0x14(%esp)
    movl    %esp, %ecx              /* ECX = origin */
    movl    0x28(%esp), %eax        /* EAX = data */
    movl    0x24(%esp), %esp        /* ESP = to: now on the target's stack */

    ldmxcsr (%esp)                  /* MXCSR = [to+0x00] */
    fldcw   0x04(%esp)              /* x87 control word = [to+0x04] */
    movl    0x20(%esp), %edx        /* EDX = the target's hidden result pointer */
    movl    %ecx, (%edx)            /* result.origin = origin */
    movl    %eax, 0x04(%edx)        /* result.data = data */
    movl    0x08(%esp), %edi        /* callee-saved registers of the target */
    movl    0x0c(%esp), %esi
    movl    0x10(%esp), %ebx
    movl    0x14(%esp), %ebp
    movl    0x1c(%esp), %ecx        /* ECX = resume address */
    leal    0x24(%esp), %esp        /* pop the record, the resume address and the hidden pointer */
    movl    %edx, %eax              /* EAX = hidden pointer, as a struct-returning callee leaves it */
    jmp     *%ecx                   /* resume: the target's call returns {origin, data} */
    .cfi_endproc
    .size   jump_fcontext, .-jump_fcontext

/* transfer_t ontop_fcontext(fcontext_t to, void* data, transfer_t (*fn)(transfer_t))
   On entry: [ESP] return address, [ESP+4] hidden, [ESP+8] to, [ESP+12] data, [ESP+16] fn. */
    .globl  ontop_fcontext
    .type   ontop_fcontext, @function
    .p2align 4
ontop_fcontext:
    .cfi_startproc
    leal    -0x1c(%esp), %esp       /* ESP = origin, as in jump_fcontext */
    .cfi_adjust_cfa_offset 0x1c
    stmxcsr (%esp)
    fnstcw  0x04(%esp)
    movl    %edi, 0x08(%esp)
    movl    %esi, 0x0c(%esp)
    movl    %ebx, 0x10(%esp)
    movl    %ebp, 0x14(%esp)
    movl    %esp, %ecx              /* ECX = origin */
    movl    0x28(%esp), %eax        /* EAX = data */
    movl    0x2c(%esp), %edx        /* EDX = fn */
    movl    0x24(%esp), %esp        /* ESP = to */

    ldmxcsr (%esp)
    fldcw   0x04(%esp)
    movl    %ecx, 0x24(%esp)        /* fn's argument: {origin, data} at to+0x24 */
    movl    %eax, 0x28(%esp)
    movl    0x08(%esp), %edi
    movl    0x0c(%esp), %esi
    movl    0x10(%esp), %ebx
    movl    0x14(%esp), %ebp
    leal    0x1c(%esp), %esp        /* [ESP] = the target's resume address, [ESP+4] = its hidden
                                       pointer: fn stores its result there and returns to it */
    jmp     *%edx
    .cfi_endproc
    .size   ontop_fcontext, .-ontop_fcontext

/* fcontext_t make_fcontext(void* top, size_t size, void (*fn)(transfer_t))
   On entry: [ESP] return address, [ESP+4] top, [ESP+8] size, [ESP+12] fn. */
    .globl  make_fcontext
    .type   make_fcontext, @function
    .p2align 4
make_fcontext:
    .cfi_startproc
    movl    0x04(%esp), %eax        /* EAX = top */
    leal    -0x08(%eax), %eax       /* top - 8 */
    andl    $-16, %eax              /* rounded down to 16 */
    leal    -0x40(%eax), %eax       /* EAX = handle: the 64-byte record below */
    stmxcsr (%eax)                  /* the creator's MXCSR and x87 control word */
    fnstcw  0x04(%eax)
    movl    0x0c(%esp), %ecx
    movl    %ecx, 0x10(%eax)        /* EBX slot = context function */
    movl    $0, 0x14(%eax)          /* EBP slot = 0 */
    call    1f                      /* ECX = address of the trampoline, position independent */
1:  .cfi_adjust_cfa_offset 4
    popl    %ecx
    .cfi_adjust_cfa_offset -4
    addl    $(.Lentry_resume - 1b), %ecx
    movl    %ecx, 0x1c(%eax)        /* resume address = entry trampoline, past its first byte */
    leal    0x30(%eax), %ecx
    movl    %ecx, 0x20(%eax)        /* hidden result pointer = the transfer slot */
    ret
    .cfi_endproc
    .size   make_fcontext, .-make_fcontext

/* Entry trampoline: reached with ESP = handle + 0x24 and {origin, data} stored in the transfer
   slot at handle + 0x30 (by a jump, or as the result of an on-top function). The return address
   is marked undefined, so unwinders and debuggers stop at the context's first frame. A fresh
   context resumes one byte into the trampoline: an on-top function run on a fresh context has
   that resume address as its return address, and unwinders look up the byte before a return
   address, which must therefore lie inside this frame's unwind information too. */
    .type   zorvic_fcontext_entry, @function
    .p2align 4
zorvic_fcontext_entry:
    .cfi_startproc
    .cfi_undefined eip
    nop
.Lentry_resume:
    leal    0x0c(%esp), %esp        /* ESP = handle + 0x30 (16-byte aligned): the argument */
    call    *%ebx                   /* context function(transfer_t) */
    /* The context function returned: end the process with status 0. */
    leal    -0x0c(%esp), %esp       /* keep ESP 16-byte aligned at the call below */
    pushl   $0                      /* status 0 */
    call    2f                      /* EBX = GOT address, which a call through the PLT needs */
2:  popl    %ebx
    addl    $_GLOBAL_OFFSET_TABLE_+[.-2b], %ebx
    call    _exit@PLT
    hlt                             /* _exit does not return */
    .cfi_endproc
    .size   zorvic_fcontext_entry, .-zorvic_fcontext_entry

    .section .note.GNU-stack,"",%progbits
