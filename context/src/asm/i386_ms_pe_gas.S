/* Context switch primitives for 32-bit x86 Windows (PE/COFF, cdecl, GNU assembler).

   A context handle is the address of a saved-context record on the suspended context's own stack.
   Besides the registers cdecl makes callee-saved, the two floating-point control registers and
   the resume address, a switch carries the five fields of the thread block that the system
   consults for stack bounds and exception dispatch: each context has its own stack, so its own
   bounds, fiber data and structured-exception chain. The thread block is found through its self
   pointer at fs:[0x18]; the fields are addressed from that linear address:
     +0x000 ExceptionList   +0x004 StackBase   +0x008 StackLimit   +0x010 FiberData
     +0xE0C DeallocationStack (in the TEB, beyond the NT_TIB)

   A transfer_t (two words) is returned in EAX (origin) and EDX (data).

   Record (offsets from the handle):
     +0x00  MXCSR                                  +0x1C  EDI
     +0x04  x87 control word (16 bits)             +0x20  ESI
     +0x08  FiberData                              +0x24  EBX
     +0x0C  DeallocationStack                      +0x28  EBP
     +0x10  StackLimit                             +0x2C  resume address
     +0x14  StackBase                              +0x30  transfer slot: origin
     +0x18  ExceptionList                          +0x34  transfer slot: data
   A switch writes +0x00 to +0x2B below its own return address (+0x2C); +0x30 and +0x34 are its
   call's arguments. make_fcontext writes 64 bytes: the record, and at +0x38/+0x3C the terminator
   of the fresh context's exception chain (link 0xFFFFFFFF, the creator's final handler). */

#if !defined(__i386__) || !defined(_WIN32)
#error "i386_ms_pe_gas.S is for the 32-bit x86 Windows target only"
#endif

    .text

/* save_record: with ESP = the record of the flow being suspended, store the floating-point
   control registers, the thread block's five fields and the callee-saved registers into it.
   Leaves EDX = the thread block; clobbers EAX. */
    .macro  save_record
    stmxcsr (%esp)
    fnstcw  0x04(%esp)
    movl    %fs:0x18, %edx          /* EDX = the thread block */
    movl    0x10(%edx), %eax
    movl    %eax, 0x08(%esp)        /* FiberData */
    movl    0xe0c(%edx), %eax
    movl    %eax, 0x0c(%esp)        /* DeallocationStack */
    movl    0x08(%edx), %eax
    movl    %eax, 0x10(%esp)        /* StackLimit */
    movl    0x04(%edx), %eax
    movl    %eax, 0x14(%esp)        /* StackBase */
    movl    (%edx), %eax
    movl    %eax, 0x18(%esp)        /* ExceptionList */
    movl    %edi, 0x1c(%esp)
    movl    %esi, 0x20(%esp)
    movl    %ebx, 0x24(%esp)
    movl    %ebp, 0x28(%esp)
    .endm

/* restore_record: with ESP = the record of the flow being resumed and EDX = the thread block,
   load the floating-point control registers, write the five fields back into the thread block
   and load the callee-saved registers. Clobbers EAX. */
    .macro  restore_record
    ldmxcsr (%esp)
    fldcw   0x04(%esp)
    movl    0x08(%esp), %eax
    movl    %eax, 0x10(%edx)
    movl    0x0c(%esp), %eax
    movl    %eax, 0xe0c(%edx)
    movl    0x10(%esp), %eax
    movl    %eax, 0x08(%edx)
    movl    0x14(%esp), %eax
    movl    %eax, 0x04(%edx)
    movl    0x18(%esp), %eax
    movl    %eax, (%edx)
    movl    0x1c(%esp), %edi
    movl    0x20(%esp), %esi
    movl    0x24(%esp), %ebx
    movl    0x28(%esp), %ebp
    .endm

/* transfer_t jump_fcontext(fcontext_t to, void* data)
   On entry: [ESP] return address, [ESP+4] to, [ESP+8] data. */
    .globl  _jump_fcontext
    .def    _jump_fcontext; .scl 2; .type 32; .endef
    .p2align 4
_jump_fcontext:
    .cfi_startproc
    leal    -0x2c(%esp), %esp       /* ESP = origin: the return address is now at +0x2C */
    .cfi_adjust_cfa_offset 0x2c
    save_record
    movl    %esp, %ecx              /* ECX = origin */
    movl    0x30(%esp), %esp        /* ESP = to: now on the target's stack */
    restore_record
    movl    %ecx, %eax              /* EAX = origin */
    movl    0x34(%ecx), %edx        /* EDX = data: the suspended call's argument, still in place */
    movl    0x2c(%esp), %ecx        /* ECX = resume address */
    leal    0x30(%esp), %esp
    jmp     *%ecx                   /* the target's call returns {origin, data} */
    .cfi_endproc

/* transfer_t ontop_fcontext(fcontext_t to, void* data, transfer_t (*fn)(transfer_t))
   On entry: [ESP] return address, [ESP+4] to, [ESP+8] data, [ESP+12] fn. */
    .globl  _ontop_fcontext
    .def    _ontop_fcontext; .scl 2; .type 32; .endef
    .p2align 4
_ontop_fcontext:
    .cfi_startproc
    leal    -0x2c(%esp), %esp       /* ESP = origin, as in jump_fcontext */
    .cfi_adjust_cfa_offset 0x2c
    save_record
    movl    %esp, %ecx              /* ECX = origin */
    movl    0x30(%esp), %eax        /* EAX = to */
    movl    %ecx, 0x30(%eax)        /* fn's argument {origin, data} at to + 0x30 */
    movl    0x34(%esp), %edi
    movl    %edi, 0x34(%eax)
    movl    0x38(%esp), %ecx        /* ECX = fn */
    movl    %eax, %esp              /* ESP = to */
    restore_record
    leal    0x2c(%esp), %esp        /* [ESP] = to's resume address: fn returns there with its
                                       result in EAX and EDX */
    jmp     *%ecx
    .cfi_endproc

/* fcontext_t make_fcontext(void* top, size_t size, void (*fn)(transfer_t))
   On entry: [ESP] return address, [ESP+4] top, [ESP+8] size, [ESP+12] fn. */
    .globl  _make_fcontext
    .def    _make_fcontext; .scl 2; .type 32; .endef
    .p2align 4
_make_fcontext:
    .cfi_startproc
    movl    0x04(%esp), %eax        /* EAX = top */
    leal    -0x08(%eax), %eax
    andl    $-16, %eax
    leal    -0x40(%eax), %eax       /* EAX = handle: ((top - 8) rounded down to 16) - 64 */
    stmxcsr (%eax)                  /* the creator's floating-point control settings */
    fnstcw  0x04(%eax)
    movl    0x04(%esp), %ecx
    movl    %ecx, 0x14(%eax)        /* StackBase = top */
    subl    0x08(%esp), %ecx
    movl    %ecx, 0x10(%eax)        /* StackLimit = top - size */
    movl    %ecx, 0x0c(%eax)        /* DeallocationStack = top - size */
    movl    $0, 0x08(%eax)          /* FiberData */
    movl    0x0c(%esp), %ecx
    movl    %ecx, 0x24(%eax)        /* EBX slot = context function */
    movl    $.Lexit, 0x28(%eax)     /* EBP slot = exit stub */
    movl    $.Lentry, 0x2c(%eax)    /* resume address = entry trampoline */

    /* The creator's final handler: the last record of its chain, whose link is 0xFFFFFFFF. */
    movl    %fs:0, %ecx
    xorl    %edx, %edx              /* an empty chain has no final handler to copy */
    cmpl    $-1, %ecx
    je      2f
1:  cmpl    $-1, (%ecx)
    je      3f
    movl    (%ecx), %ecx
    jmp     1b
3:  movl    0x04(%ecx), %edx
2:  movl    %edx, 0x3c(%eax)        /* terminator: handler */
    movl    $-1, 0x38(%eax)         /* terminator: link */
    leal    0x38(%eax), %ecx
    movl    %ecx, 0x18(%eax)        /* ExceptionList = the terminator */
    ret
    .cfi_endproc

/* Entry trampoline: reached with ESP = handle + 0x30, EAX = origin and EDX = data (from a jump,
   or as the result of an on-top function). The context function is entered as an ordinary call
   with {origin, data} at handle + 0x30 (16-byte aligned) and the exit stub as its return
   address. The exit stub follows the jump directly, inside the same unwind information, so the
   byte before either return address a context's first frame can have (the exit stub's, or the
   entry's for an on-top function on a fresh context) lies in this frame, whose own return
   address is marked undefined: unwinders stop here. */
    .def    _zorvic_fcontext_entry; .scl 3; .type 32; .endef
    .p2align 4
_zorvic_fcontext_entry:
    .cfi_startproc
    .cfi_undefined eip
    nop                             /* an on-top function's return address, minus one, lies here */
.Lentry:
    movl    %eax, (%esp)
    movl    %edx, 0x04(%esp)
    pushl   %ebp                    /* return address = exit stub */
    jmp     *%ebx                   /* context function(transfer_t) */
/* Exit stub: the context function returned; the process ends with status 0, no exit handlers. */
.Lexit:
    pushl   $0
    call    __exit
    hlt                             /* _exit does not return */
    .cfi_endproc

    .section .drectve
    .ascii " -export:make_fcontext -export:jump_fcontext -export:ontop_fcontext"
