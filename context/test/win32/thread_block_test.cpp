// What only Windows can show of a switch: the thread block's stack bounds, deallocation stack,
// fiber data and exception chain, read through fs, are the running context's own on both sides;
// a structured exception nobody handles inside a fresh context reaching the creator's final
// handler. (C++ exceptions inside a context: fcontext_test.cpp, on every platform.)
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zorvic/context/detail/fcontext.hpp"

namespace {

using zorvic::context::detail::fcontext_t;
using zorvic::context::detail::jump_fcontext;
using zorvic::context::detail::make_fcontext;
using zorvic::context::detail::ontop_fcontext;
using zorvic::context::detail::transfer_t;

constexpr std::size_t stack_bytes = 64 * 1024;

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

  // The running thread's fields, through the block's self pointer at fs:[0x18].
  static thread_block read() {
    const char* self;
    __asm__ volatile("movl %%fs:0x18, %0" : "=r"(self));
    thread_block b;
    std::memcpy(&b.exception_list, self + 0x00, sizeof(void*));
    std::memcpy(&b.stack_base, self + 0x04, sizeof(void*));
    std::memcpy(&b.stack_limit, self + 0x08, sizeof(void*));
    std::memcpy(&b.fiber_data, self + 0x10, sizeof(void*));
    std::memcpy(&b.deallocation_stack, self + 0xE0C, sizeof(void*));
    return b;
  }
  friend bool operator==(const thread_block& a, const thread_block& b) {
    return a.exception_list == b.exception_list && a.stack_base == b.stack_base &&
           a.stack_limit == b.stack_limit && a.fiber_data == b.fiber_data &&
           a.deallocation_stack == b.deallocation_stack;
  }
};

// The last record of a chain (the one whose link ends it).
const seh_record* last_record(const seh_record* r) {
  while (r->next != chain_end) r = r->next;
  return r;
}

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

TEST(thread_block, a_fresh_context_runs_with_its_own_stack_bounds_and_one_record_chain) {
  const thread_block creator = thread_block::read();
  ASSERT_NE(creator.exception_list, chain_end) << "the test thread has an exception chain";
  test_stack stack;
  seen_inside seen{};
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &recording_context);
  ctx = jump_fcontext(ctx, &seen).origin;

  EXPECT_EQ(seen.first.stack_base, stack.top());
  EXPECT_EQ(seen.first.stack_limit, stack.bottom());
  EXPECT_EQ(seen.first.deallocation_stack, stack.bottom());
  EXPECT_EQ(seen.first.fiber_data, nullptr);
  // Exactly the terminator record, on the context's stack, carrying the creator's final handler.
  const seh_record* head = seen.first.exception_list;
  ASSERT_NE(head, chain_end);
  EXPECT_EQ(head->next, chain_end);
  EXPECT_EQ(head->handler, last_record(creator.exception_list)->handler);
  EXPECT_GT(reinterpret_cast<const unsigned char*>(head), stack.bottom());
  EXPECT_LT(reinterpret_cast<const unsigned char*>(head), stack.top());

  // Back here, the creator's fields are in place again.
  EXPECT_TRUE(thread_block::read() == creator);

  jump_fcontext(ctx, nullptr);
  EXPECT_TRUE(seen.second == seen.first) << "the suspended context got its own fields back";
  EXPECT_TRUE(thread_block::read() == creator);
}

// Fields the creator set for itself (the fiber data here) are the creator's alone.
TEST(thread_block, fields_changed_on_one_side_stay_on_that_side) {
  char* self;
  __asm__ volatile("movl %%fs:0x18, %0" : "=r"(self));
  void* const saved_fiber_data = *reinterpret_cast<void**>(self + 0x10);
  int marker = 0;
  *reinterpret_cast<void**>(self + 0x10) = &marker;

  test_stack stack;
  seen_inside seen{};
  fcontext_t ctx = make_fcontext(stack.top(), stack_bytes, &recording_context);
  ctx = jump_fcontext(ctx, &seen).origin;
  const void* after_first = *reinterpret_cast<void**>(self + 0x10);
  jump_fcontext(ctx, nullptr);
  const void* after_second = *reinterpret_cast<void**>(self + 0x10);
  *reinterpret_cast<void**>(self + 0x10) = saved_fiber_data;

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

}  // namespace
