/* Context switch primitives for 64-bit x86 Windows (PE/COFF, the Microsoft x64 convention, GNU
   assembler).

   A context handle is the address of a saved-context record on the suspended context's own stack.
   Besides the registers the convention makes callee-saved (RBX, RBP, RDI, RSI, R12-R15,
   XMM6-XMM15), MXCSR, the x87 control word and the resume address, a switch carries the fields
   of the thread block that hold per-stack state: each context has its own stack, so its own
   bounds (which the search for exception handlers checks every frame against), fiber data and
   handler chain. The thread block is found through its self pointer at gs:[0x30]; the fields
   are addressed from that linear address:
     +0x000 ExceptionList   +0x008 StackBase   +0x010 StackLimit   +0x020 FiberData
     +0x1478 DeallocationStack (in the TEB, beyond the NT_TIB)
   Exceptions are dispatched through the unwind tables (.pdata/.xdata); every function here has
   unwind information, and the first frame of a context ends every walk (see the entry
   trampoline). Windows itself leaves the chain at ExceptionList unused on x64, but Wine links
   its own handlers there and, walking the frames of a stack, calls each one that lies below the
   frame it has reached: on a context's stack, which may lie anywhere above the creator's, the
   creator's handlers would be called for the context's frames. A fresh context starts with an
   empty chain (0xFFFFFFFFFFFFFFFF, above every frame).

   The convention: arguments in RCX, RDX, R8, R9, with 32 bytes of shadow space above the return
   address that belong to the callee; RSP is 16-byte aligned at every call. A transfer_t (16
   bytes) is returned through a hidden pointer: the caller passes its result buffer in RCX (the
   arguments move to RDX, R8, R9) and the callee returns that pointer in RAX. Passed by value it
   is a pointer in a register to a copy that lies in the caller's frame.

   Record (offsets from the handle, which is 16-byte aligned):
     +0x000  XMM6 ... +0x090 XMM15 (16 bytes each)   +0x0C8  R12
     +0x0A0  MXCSR (32 bits)                         +0x0D0  R13
     +0x0A4  x87 control word (16 bits)              +0x0D8  R14
     +0x0A8  FiberData                               +0x0E0  R15
     +0x0B0  DeallocationStack                       +0x0E8  RDI
     +0x0B8  StackLimit                              +0x0F0  RSI
     +0x0C0  StackBase                               +0x0F8  RBX
     +0x100  ExceptionList                           +0x110  RBP
     +0x108  result buffer of the suspended call     +0x118  resume address
   A switch writes +0x000 to +0x117 below its own return address (+0x118); the shadow space of
   its call lies at +0x120 to +0x13F. Resuming a record stores {origin, data} into its result
   buffer, puts the buffer's address in RAX and returns to the resume address with RSP = record
   + 0x120: the suspended call returns its transfer_t.

   make_fcontext writes the 0x160 bytes below the top rounded down to 16: the record (RBX = the
   context function, RBP = 0, result buffer = record + 0x140, resume address = the entry
   trampoline), then the trampoline's frame: the shadow space of the context function's call
   (+0x120), its transfer_t argument (+0x140) and, at +0x158, a return address of 0. The
   context's StackBase is that rounded top (the top itself for an aligned stack, as every stack
   allocator gives): unwinding the trampoline's frame brings the stack pointer exactly there,
   which is where Wine's walks end, while Windows' end at the return address of 0. */

#if !defined(__x86_64__) || !defined(_WIN32)
#error "x86_64_ms_pe_gas.S is for the 64-bit x86 Windows target only"
#endif

    .text

/* save_record: the prologue of a switch. Reserves the record below the return address and
   stores the callee-saved registers into it, with their unwind codes: until the stack pointer
   moves to the other context, an unwinder finds the suspending caller's registers here; after,
   the same offsets hold the resumed context's. Then the floating-point control registers and the
   thread block's five fields. Leaves R10 = the thread block; clobbers RAX. */
    .macro  save_record
    subq    $0x118, %rsp            /* RSP = origin: the return address is now at +0x118 */
    .seh_stackalloc 0x118
    movaps  %xmm6, 0x00(%rsp)
    .seh_savexmm %xmm6, 0x00
    movaps  %xmm7, 0x10(%rsp)
    .seh_savexmm %xmm7, 0x10
    movaps  %xmm8, 0x20(%rsp)
    .seh_savexmm %xmm8, 0x20
    movaps  %xmm9, 0x30(%rsp)
    .seh_savexmm %xmm9, 0x30
    movaps  %xmm10, 0x40(%rsp)
    .seh_savexmm %xmm10, 0x40
    movaps  %xmm11, 0x50(%rsp)
    .seh_savexmm %xmm11, 0x50
    movaps  %xmm12, 0x60(%rsp)
    .seh_savexmm %xmm12, 0x60
    movaps  %xmm13, 0x70(%rsp)
    .seh_savexmm %xmm13, 0x70
    movaps  %xmm14, 0x80(%rsp)
    .seh_savexmm %xmm14, 0x80
    movaps  %xmm15, 0x90(%rsp)
    .seh_savexmm %xmm15, 0x90
    movq    %r12, 0xc8(%rsp)
    .seh_savereg %r12, 0xc8
    movq    %r13, 0xd0(%rsp)
    .seh_savereg %r13, 0xd0
    movq    %r14, 0xd8(%rsp)
    .seh_savereg %r14, 0xd8
    movq    %r15, 0xe0(%rsp)
    .seh_savereg %r15, 0xe0
    movq    %rdi, 0xe8(%rsp)
    .seh_savereg %rdi, 0xe8
    movq    %rsi, 0xf0(%rsp)
    .seh_savereg %rsi, 0xf0
    movq    %rbx, 0xf8(%rsp)
    .seh_savereg %rbx, 0xf8
    movq    %rbp, 0x110(%rsp)
    .seh_savereg %rbp, 0x110
    .seh_endprologue
    stmxcsr 0xa0(%rsp)
    fnstcw  0xa4(%rsp)
    movq    %gs:0x30, %r10          /* R10 = the thread block */
    movq    0x20(%r10), %rax
    movq    %rax, 0xa8(%rsp)        /* FiberData */
    movq    0x1478(%r10), %rax
    movq    %rax, 0xb0(%rsp)        /* DeallocationStack */
    movq    0x10(%r10), %rax
    movq    %rax, 0xb8(%rsp)        /* StackLimit */
    movq    0x08(%r10), %rax
    movq    %rax, 0xc0(%rsp)        /* StackBase */
    movq    (%r10), %rax
    movq    %rax, 0x100(%rsp)       /* ExceptionList */
    .endm

/* restore_record: with RSP = the record of the flow being resumed and R10 = the thread block,
   load the floating-point control registers, write the five fields back into the thread block
   and load the callee-saved registers. Clobbers RAX. */
    .macro  restore_record
    ldmxcsr 0xa0(%rsp)
    fldcw   0xa4(%rsp)
    movq    0xa8(%rsp), %rax
    movq    %rax, 0x20(%r10)
    movq    0xb0(%rsp), %rax
    movq    %rax, 0x1478(%r10)
    movq    0xb8(%rsp), %rax
    movq    %rax, 0x10(%r10)
    movq    0xc0(%rsp), %rax
    movq    %rax, 0x08(%r10)
    movq    0x100(%rsp), %rax
    movq    %rax, (%r10)
    movaps  0x00(%rsp), %xmm6
    movaps  0x10(%rsp), %xmm7
    movaps  0x20(%rsp), %xmm8
    movaps  0x30(%rsp), %xmm9
    movaps  0x40(%rsp), %xmm10
    movaps  0x50(%rsp), %xmm11
    movaps  0x60(%rsp), %xmm12
    movaps  0x70(%rsp), %xmm13
    movaps  0x80(%rsp), %xmm14
    movaps  0x90(%rsp), %xmm15
    movq    0xc8(%rsp), %r12
    movq    0xd0(%rsp), %r13
    movq    0xd8(%rsp), %r14
    movq    0xe0(%rsp), %r15
    movq    0xe8(%rsp), %rdi
    movq    0xf0(%rsp), %rsi
    movq    0xf8(%rsp), %rbx
    movq    0x110(%rsp), %rbp
    .endm

/* transfer_t jump_fcontext(fcontext_t to, void* data)
   On entry: RCX = the result buffer, RDX = to, R8 = data. */
    .globl  jump_fcontext
    .def    jump_fcontext; .scl 2; .type 32; .endef
    .p2align 4
jump_fcontext:
    .seh_proc jump_fcontext
    save_record
    movq    %rcx, 0x108(%rsp)       /* where this call's transfer_t goes when it is resumed */
    movq    %rsp, %r9               /* R9 = origin */
    movq    %rdx, %rsp              /* RSP = to: now on the target's stack */
    restore_record
    movq    0x108(%rsp), %rax       /* RAX = the target's result buffer */
    movq    %r9, 0x00(%rax)         /* = {origin, data} */
    movq    %r8, 0x08(%rax)
    addq    $0x118, %rsp
    ret                             /* the target's call returns its transfer_t */
    .seh_endproc

/* transfer_t ontop_fcontext(fcontext_t to, void* data, transfer_t (*fn)(transfer_t))
   On entry: RCX = the result buffer, RDX = to, R8 = data, R9 = fn.
   fn runs on the target's stack, called from the on-top frame that follows: its argument must
   lie in a frame above its own, and the target's record is free for it once it is loaded. fn's
   result goes straight into the target's result buffer; the on-top frame then resumes the
   target. Until the last instruction RSP is a record, as the unwind information says; after it,
   the on-top frame's information holds. */
    .globl  ontop_fcontext
    .def    ontop_fcontext; .scl 2; .type 32; .endef
    .p2align 4
ontop_fcontext:
    .seh_proc ontop_fcontext
    save_record
    movq    %rcx, 0x108(%rsp)
    movq    %rsp, %r11              /* R11 = origin */
    movq    %rdx, %rsp              /* RSP = to */
    restore_record
    movq    0x108(%rsp), %rcx       /* RCX = fn's result buffer: the target's */
    movq    %r11, 0x100(%rsp)       /* fn's argument {origin, data} at to + 0x100, over the */
    movq    %r8, 0x108(%rsp)        /* ExceptionList and result buffer slots, both read */
    leaq    0x100(%rsp), %rdx       /* RDX = &argument */
    leaq    0xe0(%rsp), %rsp        /* RSP = to + 0xE0: the on-top frame; runs on into it */
    .seh_endproc

/* The on-top frame: 0x38 bytes below the target's resume address, which hold fn's shadow space
   (to + 0xE0) and its argument (to + 0x100). It has no prologue: it exists from its first
   instruction, which ontop_fcontext runs into. fn returns with RAX = the target's result buffer,
   which it filled, as a resumed switch returns. */
    .def    zorvic_fcontext_ontop_frame; .scl 3; .type 32; .endef
zorvic_fcontext_ontop_frame:
    .seh_proc zorvic_fcontext_ontop_frame
    .seh_stackalloc 0x38
    .seh_endprologue
    call    *%r9                    /* fn(argument), result into the target's buffer */
    addq    $0x38, %rsp
    ret                             /* to the target's resume address */
    .seh_endproc

/* fcontext_t make_fcontext(void* top, size_t size, void (*fn)(transfer_t))
   On entry: RCX = top, RDX = size, R8 = fn. */
    .globl  make_fcontext
    .def    make_fcontext; .scl 2; .type 32; .endef
    .p2align 4
make_fcontext:
    .seh_proc make_fcontext
    .seh_endprologue
    movq    %rcx, %r10
    andq    $-16, %r10              /* R10 = top rounded down to 16 */
    leaq    -0x160(%r10), %rax      /* RAX = handle */
    stmxcsr 0xa0(%rax)              /* the creator's floating-point control settings */
    fnstcw  0xa4(%rax)
    movq    $0, 0xa8(%rax)          /* FiberData */
    movq    %rcx, %r9
    subq    %rdx, %r9               /* R9 = top - size */
    movq    %r9, 0xb0(%rax)         /* DeallocationStack */
    movq    %r9, 0xb8(%rax)         /* StackLimit */
    movq    %r10, 0xc0(%rax)        /* StackBase = the rounded top */
    movq    $-1, 0x100(%rax)        /* ExceptionList: the empty chain */
    movq    %r8, 0xf8(%rax)         /* RBX slot = context function */
    movq    $0, 0x110(%rax)         /* RBP slot = 0: frame-pointer walks end there */
    leaq    0x140(%rax), %r9
    movq    %r9, 0x108(%rax)        /* result buffer = the context function's argument */
    leaq    .Lentry(%rip), %r9
    movq    %r9, 0x118(%rax)        /* resume address = entry trampoline */
    movq    $0, 0x158(%rax)         /* the trampoline's return address */
    ret
    .seh_endproc

/* Entry trampoline: resumed with RSP = handle + 0x120 and RAX = handle + 0x140, where the
   transfer_t {origin, data} lies (a switch wrote it, or an on-top function returned it there).
   The context function is called with RCX pointing at it, above the 32 bytes of shadow space at
   the aligned handle + 0x120. The frame, which make_fcontext laid out, has no prologue: 0x38
   bytes up to a return address of 0, at which every walk of the unwind tables ends (stack
   captures, debuggers, the search for an exception handler). A fresh context resumes one byte
   into the trampoline: an on-top function run on a fresh context has that address as the on-top
   frame's return address, and a tool that looks up the byte before a return address must find
   this frame too.

   The final handler stands for the frame at the base of a thread's own stack: an exception that
   nobody inside the context handles goes to the process's unhandled-exception filter and is
   then continued or ends the process, as it would on the thread's stack, instead of walking on
   past the context's first frame. */
    .def    zorvic_fcontext_entry; .scl 3; .type 32; .endef
    .p2align 4
zorvic_fcontext_entry:
    .seh_proc zorvic_fcontext_entry
    .seh_handler zorvic_fcontext_final_handler, @except
    .seh_stackalloc 0x38
    .seh_endprologue
    nop
.Lentry:
    movq    %rax, %rcx              /* RCX = &{origin, data} */
    call    *%rbx                   /* context function(transfer_t) */
    /* The context function returned: end the process with status 0, no exit handlers. */
    xorl    %ecx, %ecx
    call    _exit
    int3                            /* _exit does not return */
    .seh_endproc

    .section .drectve
    .ascii " -export:make_fcontext -export:jump_fcontext -export:ontop_fcontext"
