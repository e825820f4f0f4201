// The coroutine context and its jump protocol, through the shared library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "zorvic/coroutine/detail/coroutine_context.hpp"

namespace {

using zorvic::context::detail::transfer_t;
using zorvic::coroutines::stack_context;
using zorvic::coroutines::detail::coroutine_context;
using zorvic::coroutines::detail::preallocated;

constexpr std::size_t stack_bytes = 64 * 1024;

struct test_stack {
  std::unique_ptr<unsigned char[]> memory{new unsigned char[stack_bytes]};
  preallocated record() {
    stack_context whole;
    whole.size = stack_bytes;
    whole.sp = memory.get() + stack_bytes;
    return preallocated(memory.get() + stack_bytes - 64, stack_bytes - 64, whole);
  }
  bool holds(const void* p) const {
    return reinterpret_cast<std::uintptr_t>(p) >= reinterpret_cast<std::uintptr_t>(memory.get()) &&
           reinterpret_cast<std::uintptr_t>(p) < reinterpret_cast<std::uintptr_t>(memory.get()) + stack_bytes;
  }
};

bool all_zero(const void* p, std::size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

TEST(coroutine_context, default_object_is_five_zero_words) {
  EXPECT_EQ(sizeof(coroutine_context), 5 * sizeof(void*));
  // Fill the storage first, so that zeros are really written by the constructor.
  alignas(coroutine_context) unsigned char storage[sizeof(coroutine_context)];
  std::memset(storage, 0xA5, sizeof storage);
  coroutine_context* c = ::new (storage) coroutine_context();
  EXPECT_TRUE(all_zero(storage, sizeof storage));
  EXPECT_EQ(c->stack_ctx().size, 0u);
  EXPECT_EQ(c->stack_ctx().sp, nullptr);
  EXPECT_EQ(static_cast<void*>(&c->stack_ctx()), static_cast<void*>(storage + 2 * sizeof(void*)));
  c->~coroutine_context();
}

// A: the test's flow. B: a context whose transfer function records what it was entered with.
struct protocol {
  coroutine_context a;
  coroutine_context b;
  bool entered = false;
  const coroutine_context* first_jumper = nullptr;  // read while the record is alive
  const void* first_payload = nullptr;
  std::vector<const void*> b_received;  // what B's own jumps returned
  int p = 1, q = 2, r = 3, s = 4;
  bool expanded = false;  // jump_inline instead of the exported jump, on both sides

  void* jump(coroutine_context& from, coroutine_context& to, void* payload) {
    return expanded ? from.jump_inline(to, payload) : from.jump(to, payload);
  }
};
protocol* current = nullptr;

void b_transfer(transfer_t t) {
  protocol& pr = *current;
  pr.entered = true;
  pr.first_jumper = static_cast<const coroutine_context::jump_record*>(t.data)->jumper;
  pr.first_payload = coroutine_context::receive(t);  // A's handle now names A's suspended flow
  pr.b_received.push_back(pr.jump(pr.b, pr.a, &pr.q));
  pr.b_received.push_back(pr.jump(pr.b, pr.a, &pr.s));
  pr.jump(pr.b, pr.a, nullptr);
}

TEST(coroutine_context, construction_makes_a_fresh_context_that_does_not_run) {
  test_stack stack;
  protocol pr;
  current = &pr;
  const preallocated rec = stack.record();
  pr.b = coroutine_context(&b_transfer, rec);
  EXPECT_FALSE(pr.entered);
  EXPECT_EQ(pr.b.stack_ctx().sp, rec.stack.sp);
  EXPECT_EQ(pr.b.stack_ctx().size, rec.stack.size);
}

TEST(coroutine_context, jump_protocol_between_two_flows) {
  for (bool expanded : {false, true}) {
    SCOPED_TRACE(expanded ? "jump_inline" : "jump");
    test_stack stack;
    protocol pr;
    pr.expanded = expanded;
    current = &pr;
    pr.b = coroutine_context(&b_transfer, stack.record());

    // First jump: B's transfer function starts with data = A's jump record {&A, &p}.
    void* got = pr.jump(pr.a, pr.b, &pr.p);
    ASSERT_TRUE(pr.entered);
    EXPECT_EQ(pr.first_jumper, &pr.a);
    EXPECT_EQ(pr.first_payload, &pr.p);
    EXPECT_EQ(got, &pr.q);  // B's jump(A, q) made A's jump return q

    // B is suspended inside B.jump(A, q): A.jump(B, r) makes that call return r, and A's
    // handle (stored by B on arrival) resumes A when B jumps back with s.
    got = pr.jump(pr.a, pr.b, &pr.r);
    ASSERT_EQ(pr.b_received.size(), 1u);
    EXPECT_EQ(pr.b_received[0], &pr.r);
    EXPECT_EQ(got, &pr.s);

    got = pr.jump(pr.a, pr.b, nullptr);
    ASSERT_EQ(pr.b_received.size(), 2u);
    EXPECT_EQ(pr.b_received[1], nullptr);
    EXPECT_EQ(got, nullptr);
  }
}

TEST(coroutine_context, copies_name_the_same_suspended_context) {
  test_stack stack;
  protocol pr;
  current = &pr;
  pr.b = coroutine_context(&b_transfer, stack.record());
  pr.a.jump(pr.b, &pr.p);
  // Jumping to a copy resumes the same flow (once: the original is then stale).
  coroutine_context other = pr.b;
  coroutine_context& self = other;
  other = self;  // self-assignment keeps the words
  void* got = pr.a.jump(other, &pr.r);
  EXPECT_EQ(got, &pr.s);
  ASSERT_EQ(pr.b_received.size(), 1u);
  EXPECT_EQ(pr.b_received[0], &pr.r);
  // B's latest suspension was stored into pr.b (the jumper named in B's record), not `other`.
  pr.a.jump(pr.b, nullptr);
  EXPECT_EQ(pr.b_received.size(), 2u);
}

}  // namespace
