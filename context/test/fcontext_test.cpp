// The context switch primitives, through the shared library.
#include <gtest/gtest.h>
#include <unwind.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zorvic/config.hpp"
#include "zorvic/context/detail/fcontext.hpp"

namespace {

using zorvic::context::detail::fcontext_t;
using zorvic::context::detail::jump_fcontext;
using zorvic::context::detail::make_fcontext;
using zorvic::context::detail::ontop_fcontext;
using zorvic::context::detail::transfer_t;

constexpr std::size_t stack_bytes = 64 * 1024;

// The size of the record that make_fcontext writes below ((top - gap) rounded down to 16): the
// x86 records hold the callee-saved registers, the AArch64 one also d8-d15 and FPCR, 8 bytes below
// the top (context/src/asm/*.S). On 64-bit Windows 0x160 bytes right below it: XMM6-XMM15 are
// callee-saved there, the entry trampoline's frame holds the context function's shadow space and
// its argument, and the unwinders' walks end where that frame ends, at the context's stack base.
#if defined(ZORVIC_ARCH_AARCH64)
constexpr std::size_t record_bytes = 176;
constexpr std::size_t top_gap = 8;
#elif defined(ZORVIC_ARCH_X86_64) && defined(_WIN32)
constexpr std::size_t record_bytes = 0x160;
constexpr std::size_t top_gap = 0;
#else
constexpr std::size_t record_bytes = 64;
constexpr std::size_t top_gap = 8;
#endif

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Stack memory for one context; its top is 16-byte aligned unless an offset is asked for.
struct test_stack {
  std::unique_ptr<unsigned char[]> memory{new unsigned char[stack_bytes + 64]};
  unsigned char* top(std::size_t offset = 0) {
    const std::uintptr_t end = address(memory.get()) + stack_bytes;
    return reinterpret_cast<unsigned char*>((end & ~std::uintptr_t{15}) + offset);
  }
  bool holds(const void* p) const {
    return address(p) >= address(memory.get()) && address(p) < address(memory.get()) + stack_bytes + 64;
  }
};

TEST(fcontext, handle_is_aligned_below_any_top) {
  test_stack stack;
  for (std::size_t offset = 0; offset < 16; ++offset) {
    SCOPED_TRACE(offset);
    unsigned char* top = stack.top(offset);
    fcontext_t handle = make_fcontext(top, stack_bytes - 64, [](transfer_t) {});
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(address(handle) % 16, 0u);
    // The record plus the gap, and no more than the rounding adds.
    EXPECT_GE(address(top) - address(handle), record_bytes + top_gap);
    EXPECT_LT(address(top) - address(handle), record_bytes + top_gap + 16);
    EXPECT_EQ(address(handle), ((address(top) - top_gap) & ~std::uintptr_t{15}) - record_bytes);
  }
}

// What a context function saw on its first entry.
struct entry_seen {
  std::uintptr_t call_frame = 1;   // the stack pointer before the (virtual) call: its CFA
  bool argument_at_frame = false;  // i386: the by-value transfer_t lies right there
  transfer_t received{nullptr, nullptr};
};
entry_seen* seen = nullptr;

void record_entry(transfer_t t) {
  void* const* frame = static_cast<void* const*>(__builtin_dwarf_cfa());
  seen->call_frame = address(frame);
  seen->argument_at_frame = frame[0] == t.origin && frame[1] == t.data;
  seen->received = t;
  jump_fcontext(t.origin, nullptr);
}

TEST(fcontext, context_function_is_entered_with_an_aligned_frame) {
  for (std::size_t offset : {0, 4, 8, 12}) {
    SCOPED_TRACE(offset);
    test_stack stack;
    entry_seen local;
    seen = &local;
    int token = 0;
    fcontext_t ctx = make_fcontext(stack.top(offset), stack_bytes - 64, &record_entry);
    jump_fcontext(ctx, &token);
    // The ABI's entry condition: the stack pointer at the call was 16-byte aligned.
    EXPECT_EQ(local.call_frame % 16, 0u);
    EXPECT_TRUE(stack.holds(reinterpret_cast<void*>(local.call_frame)));
    EXPECT_EQ(local.received.data, &token);
#if defined(ZORVIC_ARCH_I386)
    // i386 passes the record on the stack: it is the first argument, at the aligned address
    // just above the return address.
    EXPECT_TRUE(local.argument_at_frame);
#endif
  }
}

// Ping-pong: the context adds what it gets and hands back a pointer to its own running sum.
void accumulate(transfer_t t) {
  long sum = 0;
  for (;;) {
    sum += *static_cast<long*>(t.data);
    t = jump_fcontext(t.origin, &sum);
  }
}

TEST(fcontext, data_passes_both_ways_and_origin_resumes_the_jumper) {
  test_stack stack;
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &accumulate);
  long expected = 0;
  for (long i = 1; i <= 1000; ++i) {
    expected += i;
    transfer_t t = jump_fcontext(ctx, &i);
    ASSERT_NE(t.origin, nullptr);
    ASSERT_TRUE(stack.holds(t.origin));
    ASSERT_TRUE(stack.holds(t.data));
    ASSERT_EQ(*static_cast<long*>(t.data), expected);
    ctx = t.origin;
  }
}

// A ring of three contexts: each passes the token on to the next; the last hands it back to main.
struct ring {
  fcontext_t next[3];
  fcontext_t main;
  std::vector<int> order;
};

void ring_member(transfer_t t) {
  ring* r = static_cast<ring*>(t.data);
  const int me = static_cast<int>(r->order.size());
  if (me == 0) r->main = t.origin;  // the first member was resumed by main
  r->order.push_back(me);
  if (me < 2) {
    jump_fcontext(r->next[me + 1], r);
  } else {
    jump_fcontext(r->main, r);
  }
  std::abort();  // nobody resumes the members again
}

TEST(fcontext, switches_chain_through_several_contexts) {
  test_stack stacks[3];
  ring r{};
  for (int i = 0; i < 3; ++i) r.next[i] = make_fcontext(stacks[i].top(), stack_bytes, &ring_member);
  transfer_t t = jump_fcontext(r.next[0], &r);
  EXPECT_EQ(t.data, &r);
  EXPECT_TRUE(stacks[2].holds(t.origin));  // the last member resumed main
  EXPECT_EQ(r.order, (std::vector<int>{0, 1, 2}));
}

// ontop_fcontext into a suspended context: the context's pending jump returns exactly what the
// on-top function returned, and the function ran on the context's stack.
struct ontop_probe {
  const void* local_in_fn = nullptr;
  transfer_t fn_argument{nullptr, nullptr};
  int replacement = 42;
  transfer_t resumed_with{nullptr, nullptr};
};
ontop_probe* probe = nullptr;

transfer_t on_top(transfer_t t) {
  int local = 0;
  probe->local_in_fn = &local;
  probe->fn_argument = t;
  return transfer_t{t.origin, &probe->replacement};
}

void suspend_then_report(transfer_t t) {
  t = jump_fcontext(t.origin, nullptr);  // suspended here when the on-top switch comes
  probe->resumed_with = t;
  jump_fcontext(t.origin, nullptr);
}

TEST(fcontext, ontop_into_a_suspended_context) {
  test_stack stack;
  ontop_probe local;
  probe = &local;
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &suspend_then_report);
  ctx = jump_fcontext(ctx, nullptr).origin;
  int data = 7;
  transfer_t back = ontop_fcontext(ctx, &data, &on_top);
  EXPECT_TRUE(stack.holds(local.local_in_fn));
  EXPECT_EQ(local.fn_argument.data, &data);
  EXPECT_NE(local.fn_argument.origin, nullptr);
  // The context's jump returned the function's result, origin included.
  EXPECT_EQ(local.resumed_with.origin, local.fn_argument.origin);
  EXPECT_EQ(local.resumed_with.data, &local.replacement);
  EXPECT_TRUE(stack.holds(back.origin));
}

void report_argument(transfer_t t) {
  probe->resumed_with = t;
  jump_fcontext(t.origin, nullptr);
}

TEST(fcontext, ontop_into_a_fresh_context_hands_the_result_to_the_context_function) {
  test_stack stack;
  ontop_probe local;
  probe = &local;
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &report_argument);
  int data = 7;
  ontop_fcontext(ctx, &data, &on_top);
  EXPECT_TRUE(stack.holds(local.local_in_fn));
  EXPECT_EQ(local.fn_argument.data, &data);
  EXPECT_EQ(local.resumed_with.origin, local.fn_argument.origin);
  EXPECT_EQ(local.resumed_with.data, &local.replacement);
}

#if defined(ZORVIC_ARCH_AARCH64)
// FPCR, read and written directly; its rounding mode is RMode, bits 22-23 (0 to nearest, 1
// toward +infinity, 2 toward -infinity, 3 toward zero).
std::uint64_t get_fpcr() {
  std::uint64_t v;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
  return v;
}
void set_fpcr(std::uint64_t v) { __asm__ __volatile__("msr fpcr, %0" : : "r"(v)); }

constexpr std::uint64_t fpcr_rounding = std::uint64_t{3} << 22;
std::uint64_t with_rounding(std::uint64_t fpcr, std::uint64_t mode) {
  return (fpcr & ~fpcr_rounding) | mode << 22;
}

struct fp_settings {
  std::uint64_t at_entry = 0;
  std::uint64_t after_resume = 0;
};
fp_settings* fp = nullptr;

void fp_context(transfer_t t) {
  fp->at_entry = get_fpcr();
  set_fpcr(with_rounding(get_fpcr(), 3));  // toward zero, then let the creator run
  t = jump_fcontext(t.origin, nullptr);
  fp->after_resume = get_fpcr();
  jump_fcontext(t.origin, nullptr);
}

TEST(fcontext, floating_point_control_is_per_context_and_inherited_at_creation) {
  const std::uint64_t saved = get_fpcr();
  fp_settings local;
  fp = &local;
  test_stack stack;

  set_fpcr(with_rounding(saved, 2));  // the creator rounds down when it makes the context
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &fp_context);
  set_fpcr(with_rounding(saved, 1));  // changed after creation: the context starts rounding down
  ctx = jump_fcontext(ctx, nullptr).origin;
  EXPECT_EQ(local.at_entry & fpcr_rounding, std::uint64_t{2} << 22);
  EXPECT_EQ(get_fpcr() & fpcr_rounding, std::uint64_t{1} << 22);  // its toward-zero did not leak

  set_fpcr(with_rounding(saved, 0));  // nor does this side's next change leak there
  jump_fcontext(ctx, nullptr);
  EXPECT_EQ(local.after_resume & fpcr_rounding, std::uint64_t{3} << 22);
  EXPECT_EQ(get_fpcr() & fpcr_rounding, 0u);
  set_fpcr(saved);
}
#else
// The floating-point control registers, read and written directly.
std::uint32_t get_mxcsr() {
  std::uint32_t v;
  __asm__ __volatile__("stmxcsr %0" : "=m"(v));
  return v;
}
void set_mxcsr(std::uint32_t v) { __asm__ __volatile__("ldmxcsr %0" : : "m"(v)); }
std::uint16_t get_x87_cw() {
  std::uint16_t v;
  __asm__ __volatile__("fnstcw %0" : "=m"(v));
  return v;
}
void set_x87_cw(std::uint16_t v) { __asm__ __volatile__("fldcw %0" : : "m"(v)); }

constexpr std::uint32_t mxcsr_rounding = 0x6000;  // bits 13-14
constexpr std::uint16_t x87_rounding = 0x0C00;    // bits 10-11

struct fp_settings {
  std::uint32_t mxcsr_at_entry = 0;
  std::uint16_t x87_at_entry = 0;
  std::uint32_t mxcsr_after_resume = 0;
  std::uint16_t x87_after_resume = 0;
};
fp_settings* fp = nullptr;

void fp_context(transfer_t t) {
  fp->mxcsr_at_entry = get_mxcsr();
  fp->x87_at_entry = get_x87_cw();
  // Round toward zero in both units, then let the creator run.
  set_mxcsr((get_mxcsr() & ~mxcsr_rounding) | 0x6000);
  set_x87_cw(static_cast<std::uint16_t>((get_x87_cw() & ~x87_rounding) | 0x0C00));
  t = jump_fcontext(t.origin, nullptr);
  fp->mxcsr_after_resume = get_mxcsr();
  fp->x87_after_resume = get_x87_cw();
  jump_fcontext(t.origin, nullptr);
}

TEST(fcontext, floating_point_control_is_per_context_and_inherited_at_creation) {
  const std::uint32_t saved_mxcsr = get_mxcsr();
  const std::uint16_t saved_cw = get_x87_cw();
  fp_settings local;
  fp = &local;
  test_stack stack;

  // The creator rounds down (SSE) and up (x87) when it makes the context.
  set_mxcsr((saved_mxcsr & ~mxcsr_rounding) | 0x2000);
  set_x87_cw(static_cast<std::uint16_t>((saved_cw & ~x87_rounding) | 0x0800));
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &fp_context);
  // Changed after creation: the fresh context must still start with the settings above.
  set_mxcsr((saved_mxcsr & ~mxcsr_rounding) | 0x4000);
  set_x87_cw(static_cast<std::uint16_t>((saved_cw & ~x87_rounding) | 0x0400));

  ctx = jump_fcontext(ctx, nullptr).origin;
  EXPECT_EQ(local.mxcsr_at_entry & mxcsr_rounding, 0x2000u);
  EXPECT_EQ(local.x87_at_entry & x87_rounding, 0x0800u);
  // The context's round-toward-zero did not leak here.
  EXPECT_EQ(get_mxcsr() & mxcsr_rounding, 0x4000u);
  EXPECT_EQ(get_x87_cw() & x87_rounding, 0x0400u);

  // Nor does this side's next change leak there.
  set_mxcsr((saved_mxcsr & ~mxcsr_rounding) | 0x0000);
  set_x87_cw(static_cast<std::uint16_t>((saved_cw & ~x87_rounding) | 0x0000));
  jump_fcontext(ctx, nullptr);
  EXPECT_EQ(local.mxcsr_after_resume & mxcsr_rounding, 0x6000u);
  EXPECT_EQ(local.x87_after_resume & x87_rounding, 0x0C00u);
  EXPECT_EQ(get_mxcsr() & mxcsr_rounding, 0x0000u);
  EXPECT_EQ(get_x87_cw() & x87_rounding, 0x0000u);

  set_mxcsr(saved_mxcsr);
  set_x87_cw(saved_cw);
}
#endif

// Callee-saved registers survive a switch even when the other side uses them all.
void clobber_everything(transfer_t t) {
  for (;;) {
    volatile long sink = 0;
    long a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7;
    for (int i = 0; i < 50; ++i) {
      a += b;
      b ^= c;
      c += d;
      d ^= e;
      e += f;
      f ^= g;
      g += a;
    }
    sink = a + b + c + d + e + f + g;
    (void)sink;
    t = jump_fcontext(t.origin, nullptr);
  }
}

// The sums wrap (they pass 2^32), hence words without sign: word-sized values keep the register
// pressure the same on every target.
TEST(fcontext, caller_state_survives_switches) {
  test_stack stack;
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &clobber_everything);
  std::uintptr_t values[8];
  for (std::uintptr_t i = 0; i < 8; ++i) values[i] = i * 1000003u;
  std::uintptr_t running = 0;
  for (std::uintptr_t round = 0; round < 100; ++round) {
    ctx = jump_fcontext(ctx, nullptr).origin;
    for (int i = 0; i < 8; ++i) running += values[i] * (round + 1);
  }
  std::uintptr_t expected = 0;
  for (std::uintptr_t round = 0; round < 100; ++round)
    for (int i = 0; i < 8; ++i) expected += values[i] * (round + 1);
  EXPECT_EQ(running, expected);
}

// Every callee-saved register, loaded with a known value right before a switch, holds it again
// when the switch returns, while the other side loads values of its own into all of them. The
// probe is written in assembly so that no compiler-saved copy can hide a register the switch
// forgot: probe(to, data, regs, jump, out) loads regs[] into the callee-saved registers, calls
// jump(to, data) with the result stored at out, and writes the registers back into regs[].
using jump_function = transfer_t (*)(fcontext_t, void*);
extern "C" void zorvic_test_probe_switch(fcontext_t to, void* data, std::uintptr_t* regs, jump_function jump,
                                         transfer_t* out);

#if defined(ZORVIC_ARCH_X86_64) && defined(_WIN32)
// Eight general registers, then XMM6-XMM15 as two words each (low, high).
constexpr int saved_registers = 8 + 2 * 10;
const char* const register_names[saved_registers] = {
    "rbx",      "rbp",      "rdi",      "rsi",      "r12",      "r13",      "r14",
    "r15",      "xmm6.lo",  "xmm6.hi",  "xmm7.lo",  "xmm7.hi",  "xmm8.lo",  "xmm8.hi",
    "xmm9.lo",  "xmm9.hi",  "xmm10.lo", "xmm10.hi", "xmm11.lo", "xmm11.hi", "xmm12.lo",
    "xmm12.hi", "xmm13.lo", "xmm13.hi", "xmm14.lo", "xmm14.hi", "xmm15.lo", "xmm15.hi"};
__asm__(
    ".text\n"
    ".def zorvic_test_probe_switch; .scl 2; .type 32; .endef\n"
    ".p2align 4\n"
    "zorvic_test_probe_switch:\n"  // rcx = to, rdx = data, r8 = regs, r9 = jump, [rsp+0x28] = out
    "  .seh_proc zorvic_test_probe_switch\n"
    "  pushq %rbx\n  .seh_pushreg %rbx\n"
    "  pushq %rbp\n  .seh_pushreg %rbp\n"
    "  pushq %rdi\n  .seh_pushreg %rdi\n"
    "  pushq %rsi\n  .seh_pushreg %rsi\n"
    "  pushq %r12\n  .seh_pushreg %r12\n"
    "  pushq %r13\n  .seh_pushreg %r13\n"
    "  pushq %r14\n  .seh_pushreg %r14\n"
    "  pushq %r15\n  .seh_pushreg %r15\n"
    // Shadow space at +0x00, regs at +0x20, this function's XMM6-XMM15 at +0x30; out is now
    // at +0xD8 + 0x40 + 0x28 = +0x140. RSP is 16-byte aligned.
    "  subq $0xd8, %rsp\n  .seh_stackalloc 0xd8\n"
    "  movaps %xmm6, 0x30(%rsp)\n  .seh_savexmm %xmm6, 0x30\n"
    "  movaps %xmm7, 0x40(%rsp)\n  .seh_savexmm %xmm7, 0x40\n"
    "  movaps %xmm8, 0x50(%rsp)\n  .seh_savexmm %xmm8, 0x50\n"
    "  movaps %xmm9, 0x60(%rsp)\n  .seh_savexmm %xmm9, 0x60\n"
    "  movaps %xmm10, 0x70(%rsp)\n  .seh_savexmm %xmm10, 0x70\n"
    "  movaps %xmm11, 0x80(%rsp)\n  .seh_savexmm %xmm11, 0x80\n"
    "  movaps %xmm12, 0x90(%rsp)\n  .seh_savexmm %xmm12, 0x90\n"
    "  movaps %xmm13, 0xa0(%rsp)\n  .seh_savexmm %xmm13, 0xa0\n"
    "  movaps %xmm14, 0xb0(%rsp)\n  .seh_savexmm %xmm14, 0xb0\n"
    "  movaps %xmm15, 0xc0(%rsp)\n  .seh_savexmm %xmm15, 0xc0\n"
    "  .seh_endprologue\n"
    "  movq %r8, 0x20(%rsp)\n"
    "  movq %r8, %rax\n"
    "  movq %r9, %r11\n"  // r11 = jump
    "  movq %rdx, %r8\n"  // jump(out, to, data): the result through the hidden pointer
    "  movq %rcx, %rdx\n"
    "  movq 0x140(%rsp), %rcx\n"
    "  movq 0x00(%rax), %rbx\n"
    "  movq 0x08(%rax), %rbp\n"
    "  movq 0x10(%rax), %rdi\n"
    "  movq 0x18(%rax), %rsi\n"
    "  movq 0x20(%rax), %r12\n"
    "  movq 0x28(%rax), %r13\n"
    "  movq 0x30(%rax), %r14\n"
    "  movq 0x38(%rax), %r15\n"
    "  movups 0x40(%rax), %xmm6\n"
    "  movups 0x50(%rax), %xmm7\n"
    "  movups 0x60(%rax), %xmm8\n"
    "  movups 0x70(%rax), %xmm9\n"
    "  movups 0x80(%rax), %xmm10\n"
    "  movups 0x90(%rax), %xmm11\n"
    "  movups 0xa0(%rax), %xmm12\n"
    "  movups 0xb0(%rax), %xmm13\n"
    "  movups 0xc0(%rax), %xmm14\n"
    "  movups 0xd0(%rax), %xmm15\n"
    "  call *%r11\n"
    "  movq 0x20(%rsp), %rax\n"
    "  movq %rbx, 0x00(%rax)\n"
    "  movq %rbp, 0x08(%rax)\n"
    "  movq %rdi, 0x10(%rax)\n"
    "  movq %rsi, 0x18(%rax)\n"
    "  movq %r12, 0x20(%rax)\n"
    "  movq %r13, 0x28(%rax)\n"
    "  movq %r14, 0x30(%rax)\n"
    "  movq %r15, 0x38(%rax)\n"
    "  movups %xmm6, 0x40(%rax)\n"
    "  movups %xmm7, 0x50(%rax)\n"
    "  movups %xmm8, 0x60(%rax)\n"
    "  movups %xmm9, 0x70(%rax)\n"
    "  movups %xmm10, 0x80(%rax)\n"
    "  movups %xmm11, 0x90(%rax)\n"
    "  movups %xmm12, 0xa0(%rax)\n"
    "  movups %xmm13, 0xb0(%rax)\n"
    "  movups %xmm14, 0xc0(%rax)\n"
    "  movups %xmm15, 0xd0(%rax)\n"
    "  movaps 0x30(%rsp), %xmm6\n"
    "  movaps 0x40(%rsp), %xmm7\n"
    "  movaps 0x50(%rsp), %xmm8\n"
    "  movaps 0x60(%rsp), %xmm9\n"
    "  movaps 0x70(%rsp), %xmm10\n"
    "  movaps 0x80(%rsp), %xmm11\n"
    "  movaps 0x90(%rsp), %xmm12\n"
    "  movaps 0xa0(%rsp), %xmm13\n"
    "  movaps 0xb0(%rsp), %xmm14\n"
    "  movaps 0xc0(%rsp), %xmm15\n"
    "  addq $0xd8, %rsp\n"
    "  popq %r15\n"
    "  popq %r14\n"
    "  popq %r13\n"
    "  popq %r12\n"
    "  popq %rsi\n"
    "  popq %rdi\n"
    "  popq %rbp\n"
    "  popq %rbx\n"
    "  ret\n"
    "  .seh_endproc\n");
#elif defined(ZORVIC_ARCH_X86_64)
constexpr int saved_registers = 6;
const char* const register_names[saved_registers] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
__asm__(
    ".pushsection .text\n"
    ".p2align 4\n"
    "zorvic_test_probe_switch:\n"  // rdi = to, rsi = data, rdx = regs, rcx = jump, r8 = out
    "  pushq %rbx\n"
    "  pushq %rbp\n"
    "  pushq %r12\n"
    "  pushq %r13\n"
    "  pushq %r14\n"
    "  pushq %r15\n"
    "  pushq %rdx\n"
    "  pushq %r8\n"
    "  subq $8, %rsp\n"  // 16-byte aligned at the call
    "  movq 0x00(%rdx), %rbx\n"
    "  movq 0x08(%rdx), %rbp\n"
    "  movq 0x10(%rdx), %r12\n"
    "  movq 0x18(%rdx), %r13\n"
    "  movq 0x20(%rdx), %r14\n"
    "  movq 0x28(%rdx), %r15\n"
    "  call *%rcx\n"
    "  addq $8, %rsp\n"
    "  popq %r8\n"
    "  movq %rax, 0x00(%r8)\n"
    "  movq %rdx, 0x08(%r8)\n"
    "  popq %rcx\n"
    "  movq %rbx, 0x00(%rcx)\n"
    "  movq %rbp, 0x08(%rcx)\n"
    "  movq %r12, 0x10(%rcx)\n"
    "  movq %r13, 0x18(%rcx)\n"
    "  movq %r14, 0x20(%rcx)\n"
    "  movq %r15, 0x28(%rcx)\n"
    "  popq %r15\n"
    "  popq %r14\n"
    "  popq %r13\n"
    "  popq %r12\n"
    "  popq %rbp\n"
    "  popq %rbx\n"
    "  ret\n"
    ".popsection\n");
#elif defined(ZORVIC_ARCH_AARCH64)
// x19-x28 and x29 as plain values (the frame-pointer chain is broken during the call), then the
// low halves of v8-v15; regs[] holds them in that order.
constexpr int saved_registers = 19;
const char* const register_names[saved_registers] = {"x19", "x20", "x21", "x22", "x23", "x24", "x25",
                                                     "x26", "x27", "x28", "x29", "d8",  "d9",  "d10",
                                                     "d11", "d12", "d13", "d14", "d15"};
__asm__(
    ".pushsection .text\n"
    ".p2align 4\n"
    "zorvic_test_probe_switch:\n"  // x0 = to, x1 = data, x2 = regs, x3 = jump, x4 = out
    "  stp x29, x30, [sp, #-0xb0]!\n"
    "  stp x19, x20, [sp, #0x10]\n"
    "  stp x21, x22, [sp, #0x20]\n"
    "  stp x23, x24, [sp, #0x30]\n"
    "  stp x25, x26, [sp, #0x40]\n"
    "  stp x27, x28, [sp, #0x50]\n"
    "  stp d8, d9, [sp, #0x60]\n"
    "  stp d10, d11, [sp, #0x70]\n"
    "  stp d12, d13, [sp, #0x80]\n"
    "  stp d14, d15, [sp, #0x90]\n"
    "  stp x2, x4, [sp, #0xa0]\n"
    "  ldp x19, x20, [x2, #0x00]\n"
    "  ldp x21, x22, [x2, #0x10]\n"
    "  ldp x23, x24, [x2, #0x20]\n"
    "  ldp x25, x26, [x2, #0x30]\n"
    "  ldp x27, x28, [x2, #0x40]\n"
    "  ldr x29, [x2, #0x50]\n"
    "  ldp d8, d9, [x2, #0x58]\n"
    "  ldp d10, d11, [x2, #0x68]\n"
    "  ldp d12, d13, [x2, #0x78]\n"
    "  ldp d14, d15, [x2, #0x88]\n"
    "  blr x3\n"  // the result comes back in x0 (origin) and x1 (data)
    "  ldp x2, x4, [sp, #0xa0]\n"
    "  stp x0, x1, [x4]\n"
    "  stp x19, x20, [x2, #0x00]\n"
    "  stp x21, x22, [x2, #0x10]\n"
    "  stp x23, x24, [x2, #0x20]\n"
    "  stp x25, x26, [x2, #0x30]\n"
    "  stp x27, x28, [x2, #0x40]\n"
    "  str x29, [x2, #0x50]\n"
    "  stp d8, d9, [x2, #0x58]\n"
    "  stp d10, d11, [x2, #0x68]\n"
    "  stp d12, d13, [x2, #0x78]\n"
    "  stp d14, d15, [x2, #0x88]\n"
    "  ldp x19, x20, [sp, #0x10]\n"
    "  ldp x21, x22, [sp, #0x20]\n"
    "  ldp x23, x24, [sp, #0x30]\n"
    "  ldp x25, x26, [sp, #0x40]\n"
    "  ldp x27, x28, [sp, #0x50]\n"
    "  ldp d8, d9, [sp, #0x60]\n"
    "  ldp d10, d11, [sp, #0x70]\n"
    "  ldp d12, d13, [sp, #0x80]\n"
    "  ldp d14, d15, [sp, #0x90]\n"
    "  ldp x29, x30, [sp], #0xb0\n"
    "  ret\n"
    ".popsection\n");
#elif defined(ZORVIC_ARCH_I386) && defined(_WIN32)
constexpr int saved_registers = 4;
const char* const register_names[saved_registers] = {"ebx", "esi", "edi", "ebp"};
__asm__(
    ".text\n"
    ".p2align 4\n"
    "_zorvic_test_probe_switch:\n"  // [esp+4] to, +8 data, +12 regs, +16 jump, +20 out
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl %ebp\n"  // now to at +20, data +24, regs +28, jump +32, out +36
    "  movl 28(%esp), %eax\n"
    "  movl 32(%esp), %ecx\n"
    "  subl $4, %esp\n"
    "  pushl 28(%esp)\n"  // data
    "  pushl 28(%esp)\n"  // to (one word further up now)
    "  movl 0x00(%eax), %ebx\n"
    "  movl 0x04(%eax), %esi\n"
    "  movl 0x08(%eax), %edi\n"
    "  movl 0x0c(%eax), %ebp\n"
    "  call *%ecx\n"  // the result comes back in EAX (origin) and EDX (data)
    "  addl $12, %esp\n"
    "  movl 36(%esp), %ecx\n"
    "  movl %eax, 0x00(%ecx)\n"
    "  movl %edx, 0x04(%ecx)\n"
    "  movl 28(%esp), %eax\n"
    "  movl %ebx, 0x00(%eax)\n"
    "  movl %esi, 0x04(%eax)\n"
    "  movl %edi, 0x08(%eax)\n"
    "  movl %ebp, 0x0c(%eax)\n"
    "  popl %ebp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  ret\n");
#elif defined(ZORVIC_ARCH_I386)
constexpr int saved_registers = 4;
const char* const register_names[saved_registers] = {"ebx", "esi", "edi", "ebp"};
__asm__(
    ".pushsection .text\n"
    ".p2align 4\n"
    "zorvic_test_probe_switch:\n"  // [esp+4] to, +8 data, +12 regs, +16 jump, +20 out
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl %ebp\n"  // now to at +20, data +24, regs +28, jump +32, out +36
    "  movl 28(%esp), %eax\n"
    "  movl 32(%esp), %ecx\n"
    "  pushl 24(%esp)\n"  // data
    "  pushl 24(%esp)\n"  // to (one word further up now)
    "  pushl 44(%esp)\n"  // out: the hidden result pointer; 16-byte aligned at the call
    "  movl 0x00(%eax), %ebx\n"
    "  movl 0x04(%eax), %esi\n"
    "  movl 0x08(%eax), %edi\n"
    "  movl 0x0c(%eax), %ebp\n"
    "  call *%ecx\n"  // pops the hidden pointer
    "  addl $8, %esp\n"
    "  movl 28(%esp), %eax\n"
    "  movl %ebx, 0x00(%eax)\n"
    "  movl %esi, 0x04(%eax)\n"
    "  movl %edi, 0x08(%eax)\n"
    "  movl %ebp, 0x0c(%eax)\n"
    "  popl %ebp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  ret\n"
    ".popsection\n");
#endif

std::uintptr_t register_pattern(bool context_side, int reg, int round) {
  const unsigned long long side = context_side ? 0xC3C3C3C3C3C3C3C3ull : 0x5A5A5A5A5A5A5A5Aull;
  return static_cast<std::uintptr_t>(side ^ (static_cast<unsigned long long>(reg + 1) << 8) ^
                                     static_cast<unsigned long long>(round));
}

struct register_check {
  int rounds = 0;
  int context_mismatches = 0;
};

void probing_context(transfer_t t) {
  register_check* check = static_cast<register_check*>(t.data);
  for (int round = 0;; ++round) {
    std::uintptr_t regs[saved_registers];
    for (int i = 0; i < saved_registers; ++i) regs[i] = register_pattern(true, i, round);
    transfer_t out{nullptr, nullptr};
    zorvic_test_probe_switch(t.origin, check, regs, &jump_fcontext, &out);
    for (int i = 0; i < saved_registers; ++i) {
      if (regs[i] != register_pattern(true, i, round)) ++check->context_mismatches;
    }
    ++check->rounds;
    t = out;
  }
}

TEST(fcontext, callee_saved_registers_are_restored_on_both_sides) {
  test_stack stack;
  register_check check;
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &probing_context);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::uintptr_t regs[saved_registers];
    for (int i = 0; i < saved_registers; ++i) regs[i] = register_pattern(false, i, round);
    transfer_t out{nullptr, nullptr};
    zorvic_test_probe_switch(ctx, &check, regs, &jump_fcontext, &out);
    for (int i = 0; i < saved_registers; ++i) {
      EXPECT_EQ(regs[i], register_pattern(false, i, round)) << register_names[i];
    }
    EXPECT_EQ(out.data, &check);
    ASSERT_TRUE(stack.holds(out.origin));
    ctx = out.origin;
  }
  // The context came back from its own switch three times (the fourth is still pending).
  EXPECT_EQ(check.rounds, 3);
  EXPECT_EQ(check.context_mismatches, 0);
}

// Unwinding from inside a context walks only the context's own frames and ends cleanly at its
// first frame (the entry trampoline marks its return address undefined).
struct walk {
  int frames = 0;
  _Unwind_Reason_Code end = _URC_NO_REASON;
  void* last_function = nullptr;  // the function that encloses the last call site walked
};
walk* walked = nullptr;

_Unwind_Reason_Code count_frame(_Unwind_Context* context, void* arg) {
  walk* w = static_cast<walk*>(arg);
  int before_instruction = 0;
  const _Unwind_Ptr ip = _Unwind_GetIPInfo(context, &before_instruction);
  // A return address names the instruction after the call; the lookup, like unwinders and
  // debuggers, takes the byte before it. Null when no unwind information covers that byte. (The
  // walk may end with a frame whose return address is 0, the one marked undefined: no call site.)
  if (ip != 0) {
    w->last_function =
        _Unwind_FindEnclosingFunction(reinterpret_cast<void*>(ip + (before_instruction ? 1 : 0)));
  }
  return ++w->frames > 64 ? _URC_NORMAL_STOP : _URC_NO_REASON;
}

ZORVIC_NOINLINE void take_backtrace() { walked->end = _Unwind_Backtrace(&count_frame, walked); }

void unwinding_context(transfer_t t) {
  take_backtrace();
  jump_fcontext(t.origin, nullptr);
}

transfer_t unwinding_on_top(transfer_t t) {
  take_backtrace();
  return t;
}

void park(transfer_t t) { jump_fcontext(t.origin, nullptr); }

TEST(fcontext, unwinding_stops_at_the_first_frame_of_a_context) {
  struct row {
    const char* name;
    bool on_top;
  };
  void* first_frame[2] = {nullptr, nullptr};
  for (const row& r : {row{"context function", false}, row{"on-top function on a fresh context", true}}) {
    SCOPED_TRACE(r.name);
    test_stack stack;
    walk w;
    walked = &w;
    if (r.on_top) {
      fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &park);
      ontop_fcontext(ctx, nullptr, &unwinding_on_top);
    } else {
      fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &unwinding_context);
      jump_fcontext(ctx, nullptr);
    }
    EXPECT_EQ(w.end, _URC_END_OF_STACK);
    // take_backtrace, the function on the context and the trampoline (with, on 64-bit Windows,
    // the unwinder's own frame and, under an on-top function, the switch's on-top frame, which
    // holds the function's argument); none of the creator's (the test body, GoogleTest and main
    // lie beyond it).
    EXPECT_GE(w.frames, 2) << w.frames;
    EXPECT_LE(w.frames, r.on_top ? 5 : 4) << w.frames;
    // The walk ends in a frame the unwind information knows (the entry trampoline's), not in
    // code nobody describes, which a debugger would walk on from with guesses.
    EXPECT_NE(w.last_function, nullptr);
    first_frame[r.on_top ? 1 : 0] = w.last_function;
  }
  EXPECT_EQ(first_frame[0], first_frame[1]) << "both walks end in the same first frame";
}

// C++ exceptions inside a context: thrown through several frames and caught there, from a try
// block that was left for the creator and resumed in between, while the creator's own try block
// stays armed; the unwinder walks the context's stack only.
struct exception_log {
  int caught = 0;
  std::string last;
};

[[noreturn]] ZORVIC_NOINLINE void throw_deep(int depth) {
  if (depth == 0) throw std::runtime_error("thrown inside the context");
  throw_deep(depth - 1);
}

void catching_context(transfer_t t) {
  exception_log* log = static_cast<exception_log*>(t.data);
  for (;;) {
    try {
      t = jump_fcontext(t.origin, nullptr);  // suspended inside the try block
      throw_deep(5);
    } catch (const std::runtime_error& e) {
      ++log->caught;
      log->last = e.what();
    }
  }
}

TEST(fcontext, exceptions_thrown_and_caught_inside_a_context) {
  test_stack stack;
  exception_log log;
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &catching_context);
  try {
    for (int round = 0; round < 4; ++round) ctx = jump_fcontext(ctx, &log).origin;
    throw std::logic_error("thrown by the creator");
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "thrown by the creator");
  }
  EXPECT_EQ(log.caught, 3);
  EXPECT_EQ(log.last, "thrown inside the context");
}

void returns_at_once(transfer_t) {}

void run_returning_context() {
  static test_stack stack;
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &returns_at_once);
  jump_fcontext(ctx, nullptr);
  std::exit(3);  // never reached: the context's return ends the process
}

TEST(fcontext_death, returning_context_function_exits_the_process_with_status_0) {
  EXPECT_EXIT(run_returning_context(), ::testing::ExitedWithCode(0), "");
}

void throws_out(transfer_t) { throw std::runtime_error("escaped the context"); }

void run_throwing_context() {
  static test_stack stack;
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &throws_out);
  jump_fcontext(ctx, nullptr);
}

// How std::abort() ends a process: status 3 on Windows, SIGABRT elsewhere.
#if defined(_WIN32)
::testing::ExitedWithCode aborted() { return ::testing::ExitedWithCode(3); }
#else
::testing::KilledBySignal aborted() { return ::testing::KilledBySignal(SIGABRT); }
#endif

// Unwinding stops at a context's first frame: an exception that leaves the context function
// finds no handler and terminates the process (it never reaches the creator's handlers).
TEST(fcontext_death, exception_leaving_a_context_terminates) {
  EXPECT_EXIT(
      {
        try {
          run_throwing_context();
        } catch (...) {
          std::exit(4);
        }
      },
      aborted(), "");
}

}  // namespace
