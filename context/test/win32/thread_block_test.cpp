// What only Windows can show of a switch: the thread block's stack bounds, deallocation stack,
// fiber data and handler chain head are the running context's own on both sides. On 32-bit
// Windows a fresh context's chain holds one terminator record with the creator's final handler,
// which a structured exception nobody handles inside it reaches. On 64-bit Windows the system
// dispatches through the unwind tables: a fresh context's chain is empty (Wine links handlers of
// its own there), the system's stack capture sees a context's own frames and stops at its first,
// and an exception nobody handles inside a context reaches the process's unhandled-exception
// filter through that frame's handler, which continues or ends the process as the filter says.
// (C++ exceptions inside a context: fcontext_test.cpp, on every platform.)
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zorvic/config.hpp"
#include "zorvic/context/detail/fcontext.hpp"

namespace {

using zorvic::context::detail::fcontext_t;
using zorvic::context::detail::jump_fcontext;
using zorvic::context::detail::make_fcontext;
using zorvic::context::detail::ontop_fcontext;
using zorvic::context::detail::transfer_t;

constexpr std::size_t stack_bytes = 64 * 1024;

// The running thread's block, through its self pointer, and the offsets of the fields a switch
// carries (DeallocationStack lies in the TEB, beyond the NT_TIB).
#if defined(ZORVIC_ARCH_I386)
char* thread_block_address() {
  char* self;
  __asm__ volatile("movl %%fs:0x18, %0" : "=r"(self));
  return self;
}
constexpr std::size_t exception_list_at = 0x00, stack_base_at = 0x04, stack_limit_at = 0x08,
                      fiber_data_at = 0x10, deallocation_stack_at = 0xE0C;
#else
char* thread_block_address() {
  char* self;
  __asm__ volatile("movq %%gs:0x30, %0" : "=r"(self));
  return self;
}
constexpr std::size_t exception_list_at = 0x00, stack_base_at = 0x08, stack_limit_at = 0x10,
                      fiber_data_at = 0x20, deallocation_stack_at = 0x1478;
#endif

// An exception-chain record as the system links it.
struct seh_record {
  seh_record* next;
  void* handler;
};
seh_record* const chain_end = reinterpret_cast<seh_record*>(~std::uintptr_t{0});

struct thread_block {
  seh_record* exception_list;
  void* stack_base;
  void* stack_limit;
  void* fiber_data;
  void* deallocation_stack;

  static thread_block read() {
    const char* self = thread_block_address();
    thread_block b;
    std::memcpy(&b.exception_list, self + exception_list_at, sizeof(void*));
    std::memcpy(&b.stack_base, self + stack_base_at, sizeof(void*));
    std::memcpy(&b.stack_limit, self + stack_limit_at, sizeof(void*));
    std::memcpy(&b.fiber_data, self + fiber_data_at, sizeof(void*));
    std::memcpy(&b.deallocation_stack, self + deallocation_stack_at, sizeof(void*));
    return b;
  }
  friend bool operator==(const thread_block& a, const thread_block& b) {
    return a.exception_list == b.exception_list && a.stack_base == b.stack_base &&
           a.stack_limit == b.stack_limit && a.fiber_data == b.fiber_data &&
           a.deallocation_stack == b.deallocation_stack;
  }
};

#if defined(ZORVIC_ARCH_I386)
// The last record of a chain (the one whose link ends it).
const seh_record* last_record(const seh_record* r) {
  while (r->next != chain_end) r = r->next;
  return r;
}
#endif

struct test_stack {
  std::unique_ptr<unsigned char[]> memory{new unsigned char[stack_bytes]};
  unsigned char* top() { return memory.get() + stack_bytes; }
  unsigned char* bottom() { return memory.get(); }
};

struct seen_inside {
  thread_block first;   // on the first run
  thread_block second;  // after being suspended and resumed once
};

void recording_context(transfer_t t) {
  seen_inside* seen = static_cast<seen_inside*>(t.data);
  seen->first = thread_block::read();
  t = jump_fcontext(t.origin, nullptr);
  seen->second = thread_block::read();
  jump_fcontext(t.origin, nullptr);
}

TEST(thread_block, a_fresh_context_runs_with_its_own_stack_bounds_and_chain) {
  const thread_block creator = thread_block::read();
  test_stack stack;
  seen_inside seen{};
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &recording_context);
  ctx = jump_fcontext(ctx, &seen).origin;

  EXPECT_EQ(seen.first.stack_base, stack.top());
  EXPECT_EQ(seen.first.stack_limit, stack.bottom());
  EXPECT_EQ(seen.first.deallocation_stack, stack.bottom());
  EXPECT_EQ(seen.first.fiber_data, nullptr);
  const seh_record* head = seen.first.exception_list;
#if defined(ZORVIC_ARCH_I386)
  // Exactly the terminator record, on the context's stack, carrying the creator's final handler.
  ASSERT_NE(creator.exception_list, chain_end) << "the test thread has an exception chain";
  ASSERT_NE(head, chain_end);
  EXPECT_EQ(head->next, chain_end);
  EXPECT_EQ(head->handler, last_record(creator.exception_list)->handler);
  EXPECT_GT(reinterpret_cast<const unsigned char*>(head), stack.bottom());
  EXPECT_LT(reinterpret_cast<const unsigned char*>(head), stack.top());
#else
  EXPECT_EQ(head, chain_end);
#endif

  // Back here, the creator's fields are in place again.
  EXPECT_TRUE(thread_block::read() == creator);

  jump_fcontext(ctx, nullptr);
  EXPECT_TRUE(seen.second == seen.first) << "the suspended context got its own fields back";
  EXPECT_TRUE(thread_block::read() == creator);
}

// Fields the creator set for itself (the fiber data here) are the creator's alone.
TEST(thread_block, fields_changed_on_one_side_stay_on_that_side) {
  void** const fiber_data = reinterpret_cast<void**>(thread_block_address() + fiber_data_at);
  void* const saved_fiber_data = *fiber_data;
  int marker = 0;
  *fiber_data = &marker;

  test_stack stack;
  seen_inside seen{};
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &recording_context);
  ctx = jump_fcontext(ctx, &seen).origin;
  const void* after_first = *fiber_data;
  jump_fcontext(ctx, nullptr);
  const void* after_second = *fiber_data;
  *fiber_data = saved_fiber_data;

  EXPECT_EQ(seen.first.fiber_data, nullptr);
  EXPECT_EQ(seen.second.fiber_data, nullptr);
  EXPECT_EQ(after_first, &marker);
  EXPECT_EQ(after_second, &marker);
}

// An on-top function runs on the target's stack: it sees the target's fields.
transfer_t record_on_top(transfer_t t) {
  static_cast<seen_inside*>(t.data)->first = thread_block::read();
  return t;
}
void park(transfer_t t) {
  t = jump_fcontext(t.origin, nullptr);
  jump_fcontext(t.origin, nullptr);
}

TEST(thread_block, an_on_top_function_sees_the_target_contexts_fields) {
  const thread_block creator = thread_block::read();
  test_stack stack;
  seen_inside seen{};
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &park);
  ctx = jump_fcontext(ctx, nullptr).origin;
  ctx = ontop_fcontext(ctx, &seen, &record_on_top).origin;
  EXPECT_EQ(seen.first.stack_base, stack.top());
  EXPECT_EQ(seen.first.stack_limit, stack.bottom());
  EXPECT_TRUE(thread_block::read() == creator);
}

#if defined(ZORVIC_ARCH_I386)

// A structured exception nobody handles inside a fresh context travels the context's chain to
// the terminator record and calls the handler make_fcontext copied from the end of the creator's
// chain. The child process puts a handler of its own at the end of its chain while it makes the
// context (the system's final handler also reads a frame of its own around its record, which a
// context's terminator does not have; Wine's reads further than Windows').
EXCEPTION_DISPOSITION __cdecl exit_with_7(EXCEPTION_RECORD* record, void*, CONTEXT*, void*) {
  std::_Exit(record->ExceptionCode == 0xE0C0FFEE ? 7 : 8);
}

void raising_context(transfer_t) { ::RaiseException(0xE0C0FFEE, 0, 0, nullptr); }

void run_raising_context() {
  seh_record* last = const_cast<seh_record*>(last_record(thread_block::read().exception_list));
  void* const system_handler = last->handler;
  last->handler = reinterpret_cast<void*>(&exit_with_7);
  static test_stack stack;
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &raising_context);
  last->handler = system_handler;
  jump_fcontext(ctx, nullptr);
  std::_Exit(9);
}

TEST(thread_block_death, an_unhandled_structured_exception_reaches_the_creators_final_handler) {
  EXPECT_EXIT(run_raising_context(), ::testing::ExitedWithCode(7), "");
}

#else

// The stack base is the top rounded down to 16, where the context's first frame ends (walks of
// the unwind tables end there); the limit is the bottom as given.
TEST(thread_block, the_stack_base_of_an_unaligned_top_is_rounded_down_to_16) {
  test_stack stack;
  for (std::size_t offset : {1, 8, 15}) {
    SCOPED_TRACE(offset);
    unsigned char* top = stack.top() - 16 + offset;
    seen_inside seen{};
    fcontext_t ctx = make_fcontext(top, stack_bytes - 16, &recording_context);
    ctx = jump_fcontext(ctx, &seen).origin;
    EXPECT_EQ(seen.first.stack_base, stack.top() - 16);
    EXPECT_EQ(seen.first.stack_limit, top - (stack_bytes - 16));
    jump_fcontext(ctx, nullptr);
  }
}

// The system's stack capture inside a context: the capturing function, the function on the
// context and the context's first frame (and, under an on-top function, the switch's on-top
// frame); every address lies in this program or in the library that made the context, the last
// in the library, and none of the creator's frames follow.
struct capture {
  void* frames[32] = {};
  int count = -1;
};
capture* captured = nullptr;

ZORVIC_NOINLINE void capture_here() {
  captured->count = ::RtlCaptureStackBackTrace(0, 32, captured->frames, nullptr);
  __asm__ volatile("" ::: "memory");  // keeps the call from becoming a jump
}

void capturing_context(transfer_t t) {
  capture_here();
  jump_fcontext(t.origin, nullptr);
}

transfer_t capturing_on_top(transfer_t t) {
  capture_here();
  return t;
}

HMODULE module_of(const void* address) {
  HMODULE module = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<const char*>(address), &module);
  return module;
}

TEST(thread_block, the_systems_stack_capture_ends_at_the_first_frame_of_a_context) {
  const HMODULE program = ::GetModuleHandleA(nullptr);
  const HMODULE library = module_of(reinterpret_cast<const void*>(&make_fcontext));
  ASSERT_NE(library, nullptr);
  ASSERT_NE(library, program);
  struct row {
    const char* name;
    bool on_top;
  };
  for (const row& r : {row{"context function", false}, row{"on-top function on a fresh context", true}}) {
    SCOPED_TRACE(r.name);
    test_stack stack;
    capture c;
    captured = &c;
    fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, r.on_top ? &park : &capturing_context);
    if (r.on_top) {
      ontop_fcontext(ctx, nullptr, &capturing_on_top);
    } else {
      jump_fcontext(ctx, nullptr);
    }
    ASSERT_GE(c.count, 3);
    EXPECT_LE(c.count, r.on_top ? 4 : 3);
    for (int i = 0; i < c.count; ++i) {
      SCOPED_TRACE(i);
      const HMODULE m = module_of(c.frames[i]);
      EXPECT_TRUE(m == program || m == library) << c.frames[i];
    }
    EXPECT_EQ(module_of(c.frames[c.count - 1]), library) << "the last frame is the context's first";
  }
}

// A continuable structured exception that nobody inside the context handles: the filter asks to
// continue, and the context goes on right after the raise.
constexpr DWORD test_code = 0xE0C0FFEE;
int filter_calls = 0;

LONG WINAPI continue_test_code(EXCEPTION_POINTERS* pointers) {
  if (pointers->ExceptionRecord->ExceptionCode != test_code) return EXCEPTION_CONTINUE_SEARCH;
  ++filter_calls;
  return EXCEPTION_CONTINUE_EXECUTION;
}

void raising_context(transfer_t t) {
  ::RaiseException(test_code, 0, 0, nullptr);
  *static_cast<bool*>(t.data) = true;  // continued
  jump_fcontext(t.origin, nullptr);
}

TEST(thread_block, an_unhandled_exception_asks_the_filter_and_continues_when_it_says_so) {
  test_stack stack;
  bool continued = false;
  filter_calls = 0;
  const LPTOP_LEVEL_EXCEPTION_FILTER previous = ::SetUnhandledExceptionFilter(&continue_test_code);
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &raising_context);
  jump_fcontext(ctx, &continued);
  ::SetUnhandledExceptionFilter(previous);
  EXPECT_EQ(filter_calls, 1);
  EXPECT_TRUE(continued);
}

// One the filter does not continue ends the process: here the filter itself ends it with a code
// of its own, which shows that the exception reached it.
LONG WINAPI exit_with_7(EXCEPTION_POINTERS* pointers) {
  std::_Exit(pointers->ExceptionRecord->ExceptionCode == test_code ? 7 : 8);
}

LONG WINAPI execute_handler(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

void run_raising_context(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  ::SetUnhandledExceptionFilter(filter);
  static test_stack stack;
  bool continued = false;
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &raising_context);
  jump_fcontext(ctx, &continued);
  std::_Exit(9);
}

TEST(thread_block_death, an_unhandled_structured_exception_reaches_the_filter) {
  EXPECT_EXIT(run_raising_context(&exit_with_7), ::testing::ExitedWithCode(7), "");
}

// As at the base of the thread's own stack: the process ends with the exception's code.
TEST(thread_block_death, an_exception_the_filter_handles_ends_the_process_with_its_code) {
  EXPECT_EXIT(run_raising_context(&execute_handler), ::testing::ExitedWithCode(static_cast<int>(test_code)),
              "");
}

#endif

}  // namespace
