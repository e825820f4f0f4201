// One round trip = a switch into a suspended context and the switch back.
#include <benchmark/benchmark.h>
#include <ucontext.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "zorvic/config.hpp"
#include "zorvic/context/detail/fcontext.hpp"

namespace {

using zorvic::context::detail::fcontext_t;
using zorvic::context::detail::jump_fcontext;
using zorvic::context::detail::make_fcontext;
using zorvic::context::detail::transfer_t;

constexpr std::size_t stack_bytes = 64 * 1024;

// --- jump_fcontext ------------------------------------------------------------------------------

void bounce(transfer_t t) {
  for (;;) t = jump_fcontext(t.origin, t.data);
}

void jump_fcontext_round_trip(benchmark::State& state) {
  std::unique_ptr<unsigned char[]> stack(new unsigned char[stack_bytes]);
  fcontext_t ctx = make_fcontext(stack.get() + stack_bytes, stack_bytes, &bounce);
  for (auto _ : state) {
    ctx = jump_fcontext(ctx, nullptr).origin;
  }
}
BENCHMARK(jump_fcontext_round_trip);

// --- the reference: the same registers saved, no library boundary, no transfer record --------

#if defined(ZORVIC_ARCH_X86_64)
extern "C" void bench_reference_switch(void** save_sp, void* target_sp);
// Saves what jump_fcontext saves and resumes by an indirect jump as it does (a `ret` into the
// other stack would miss the return-address predictor on every switch).
__asm__(
    ".text\n"
    ".p2align 4\n"
    "bench_reference_switch:\n"
    "  leaq -0x38(%rsp), %rsp\n"
    "  stmxcsr (%rsp)\n"
    "  fnstcw 4(%rsp)\n"
    "  movq %r12, 0x08(%rsp)\n"
    "  movq %r13, 0x10(%rsp)\n"
    "  movq %r14, 0x18(%rsp)\n"
    "  movq %r15, 0x20(%rsp)\n"
    "  movq %rbx, 0x28(%rsp)\n"
    "  movq %rbp, 0x30(%rsp)\n"
    "  movq %rsp, (%rdi)\n"
    "  movq %rsi, %rsp\n"
    "  ldmxcsr (%rsp)\n"
    "  fldcw 4(%rsp)\n"
    "  movq 0x08(%rsp), %r12\n"
    "  movq 0x10(%rsp), %r13\n"
    "  movq 0x18(%rsp), %r14\n"
    "  movq 0x20(%rsp), %r15\n"
    "  movq 0x28(%rsp), %rbx\n"
    "  movq 0x30(%rsp), %rbp\n"
    "  movq 0x38(%rsp), %r8\n"
    "  leaq 0x40(%rsp), %rsp\n"
    "  jmp *%r8\n");

void* reference_main_sp = nullptr;
void* reference_ctx_sp = nullptr;

[[noreturn]] void reference_bounce() {
  for (;;) bench_reference_switch(&reference_ctx_sp, reference_main_sp);
}

void reference_switch_round_trip(benchmark::State& state) {
  std::unique_ptr<unsigned char[]> stack(new unsigned char[stack_bytes]);
  // A record as the switch leaves it: control words, six registers, then the entry as the resume
  // address; the entry then runs with RSP = 8 (mod 16) as after a call.
  std::uintptr_t top = (reinterpret_cast<std::uintptr_t>(stack.get()) + stack_bytes) & ~std::uintptr_t{15};
  std::uintptr_t* frame = reinterpret_cast<std::uintptr_t*>(top - 8 * 8 - 8);
  std::memset(frame, 0, 8 * 8);
  std::uint32_t mxcsr;
  std::uint16_t cw;
  __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  frame[0] = mxcsr | (static_cast<std::uintptr_t>(cw) << 32);
  frame[7] = reinterpret_cast<std::uintptr_t>(&reference_bounce);
  reference_ctx_sp = frame;
  for (auto _ : state) {
    bench_reference_switch(&reference_main_sp, reference_ctx_sp);
  }
}
BENCHMARK(reference_switch_round_trip);
#endif

// --- swapcontext ---------------------------------------------------------------------------------

ucontext_t swap_main;
ucontext_t swap_ctx;

void swap_bounce() {
  for (;;) swapcontext(&swap_ctx, &swap_main);
}

void swapcontext_round_trip(benchmark::State& state) {
  std::unique_ptr<unsigned char[]> stack(new unsigned char[stack_bytes]);
  getcontext(&swap_ctx);
  swap_ctx.uc_stack.ss_sp = stack.get();
  swap_ctx.uc_stack.ss_size = stack_bytes;
  swap_ctx.uc_link = nullptr;
  makecontext(&swap_ctx, &swap_bounce, 0);
  for (auto _ : state) {
    swapcontext(&swap_main, &swap_ctx);
  }
}
BENCHMARK(swapcontext_round_trip);

}  // namespace

BENCHMARK_MAIN();
