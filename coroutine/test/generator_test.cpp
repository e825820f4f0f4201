// The generator front end: values, exceptions across the switch, unwinding on destruction,
// recursion on the coroutine's own stack.
#include <gtest/gtest.h>
#if defined(_WIN32)
#  include "wine.hpp"
#endif

#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "counting_stack.hpp"
#include "zorvic/config.hpp"
#include "zorvic/coroutine/generator.hpp"

namespace {

using zorvic::coroutines::coroutine_category;
using zorvic::coroutines::coroutine_errc;
using zorvic::coroutines::coroutine_error;
using zorvic::coroutines::generator;
using zorvic::coroutines::guarded_stack;

using generator_testing::counting_stack;

// A test's local generators are destroyed before TearDown looks at the count, so they need no
// explicit release.
class generator_test : public generator_testing::counting_stack_test {};

TEST_F(generator_test, yields_values_in_order) {
  generator<int> g(
      [](generator<int>::sink& yield) {
        for (int i = 1; i <= 5; ++i) yield(i * i);
      },
      counting_stack());
  // The constructor has already taken the stack and run the body to its first yield.
  EXPECT_EQ(counting_stack::live, 1);
  std::vector<int> seen;
  // A value is waiting before the first resume, so the loop reads and then resumes. The resume
  // after 25 lets the body return, which makes g false.
  while (g) {
    seen.push_back(g.get());
    g();
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 4, 9, 16, 25}));
  EXPECT_FALSE(g);
  EXPECT_TRUE(!g);
}

TEST_F(generator_test, range_for_over_objects_that_are_not_copied) {
  struct noisy {
    std::string text;
    int* copies;
    noisy(std::string t, int* c) : text(std::move(t)), copies(c) {}
    // Declaring this copy constructor suppresses the implicit move constructor, so a move of a
    // noisy would be counted here as well.
    noisy(const noisy& o) : text(o.text), copies(o.copies) { ++*copies; }
  };
  int copies = 0;
  generator<noisy> g(
      [&copies](generator<noisy>::sink& yield) {
        noisy a("alpha", &copies);
        yield(a);
        yield(noisy("beta", &copies));  // a temporary lives until the next resume
        // Changes the same object that was yielded as "alpha"; the loop has copied that text out
        // by now, so the change shows only in the third value.
        a.text = "gamma";
        yield(a);
      },
      counting_stack());
  std::vector<std::string> seen;
  // v refers to the object in the suspended body's frame; only its text is copied, which leaves
  // the count at 0.
  for (const noisy& v : g) seen.push_back(v.text);
  EXPECT_EQ(seen, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(copies, 0);
  static_assert(std::is_same<std::iterator_traits<generator<noisy>::iterator>::iterator_category,
                             std::input_iterator_tag>::value,
                "an input iterator");
}

TEST_F(generator_test, take_moves_yielded_rvalues_out) {
  generator<std::unique_ptr<int>> g(
      [](generator<std::unique_ptr<int>>::sink& yield) {
        yield(std::make_unique<int>(1));  // a temporary
        auto owned = std::make_unique<int>(2);
        yield(std::move(owned));
        EXPECT_EQ(owned, nullptr);  // the caller took it
        auto kept = std::make_unique<int>(3);
        yield(std::move(kept));
        EXPECT_NE(kept, nullptr);  // the caller only looked at it
      },
      counting_stack());
  // Moves out of the temporary in the suspended body's frame. That object lives on until the next
  // resume, which is why get() can still look at it below.
  std::unique_ptr<int> first = g.take();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, 1);
  EXPECT_EQ(g.get(), nullptr);  // the moved-from object
  g();
  // This resume runs the body's check that owned is null, so the value has to be taken before the
  // resume that follows.
  EXPECT_EQ(*g.take(), 2);
  g();
  EXPECT_EQ(*g.get(), 3);
  g();
  EXPECT_FALSE(g);
  // The body has returned, so there is no object left to take from.
  EXPECT_THROW(g.take(), coroutine_error);
}

TEST_F(generator_test, take_copies_yielded_lvalues) {
  generator<std::string> g(
      [](generator<std::string>::sink& yield) {
        std::string text = "kept";
        yield(text);
        EXPECT_EQ(text, "kept");
        yield(std::string("moved"));
      },
      counting_stack());
  // Because text was yielded as an lvalue, take() copies it: the next get() and the body's own
  // check after the resume both still find "kept".
  EXPECT_EQ(g.take(), "kept");
  EXPECT_EQ(g.get(), "kept");
  g();
  EXPECT_EQ(g.take(), "moved");
  EXPECT_EQ(g.get(), "");
}

TEST_F(generator_test, an_lvalue_that_cannot_be_copied_cannot_be_taken) {
  generator<std::unique_ptr<int>> g(
      [](generator<std::unique_ptr<int>>::sink& yield) {
        // Neither a copy nor a move can be made from a const unique_ptr, so take() can only fail,
        // and it does so at run time: the call still has to compile for this type.
        const auto owned = std::make_unique<int>(4);
        yield(owned);
      },
      counting_stack());
  EXPECT_EQ(*g.get(), 4);
  try {
    g.take();
    FAIL() << "took an lvalue that cannot be copied";
  } catch (const coroutine_error& e) {
    EXPECT_EQ(e.code().value(), static_cast<int>(coroutine_errc::no_data));
  }
  // The failed take() neither resumed the body nor disturbed the value.
  EXPECT_EQ(*g.get(), 4);
}

TEST_F(generator_test, an_empty_body_gives_no_value) {
  generator<int> g([](generator<int>::sink&) {}, counting_stack());
  // The body ran to its end inside the constructor, so the generator is finished before its first
  // use and begin() already equals end().
  EXPECT_FALSE(g);
  EXPECT_TRUE(g.begin() == g.end());
  try {
    g.get();
    FAIL() << "get() on a finished generator";
  } catch (const coroutine_error& e) {
    EXPECT_EQ(e.code().value(), static_cast<int>(coroutine_errc::no_data));
    EXPECT_EQ(&e.code().category(), &coroutine_category());
  }
  EXPECT_THROW(g(), coroutine_error);
}

TEST_F(generator_test, exception_before_the_first_value_leaves_the_constructor) {
  // The body starts inside the constructor, so its exception leaves from there. No generator
  // object exists then and no destructor will run, so the constructor itself has to give the stack
  // back, as the count below checks.
  EXPECT_THROW(
      {
        generator<int> g([](generator<int>::sink&) { throw std::invalid_argument("at start"); },
                         counting_stack());
      },
      std::invalid_argument);
  EXPECT_EQ(counting_stack::live, 0);
}

TEST_F(generator_test, exception_in_the_body_reaches_the_resumer_and_ends_the_generator) {
  int after = 0;
  generator<int> g(
      [&after](generator<int>::sink& yield) {
        yield(1);
        yield(2);
        throw std::runtime_error("from the body");
        ++after;  // never reached
      },
      counting_stack());
  EXPECT_EQ(g.get(), 1);
  g();
  EXPECT_EQ(g.get(), 2);
  try {
    g();
    FAIL() << "the body's exception was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "from the body");
  }
  // An exception ends the generator as a return does: a further resume throws coroutine_error
  // instead of entering the body again.
  EXPECT_FALSE(g);
  EXPECT_EQ(after, 0);
  EXPECT_THROW(g(), coroutine_error);
}

// Records destructor runs, in order.
struct tracer {
  std::vector<std::string>* log;
  std::string name;
  ~tracer() { log->push_back(name); }
};

// Puts three frames with a tracer each on the coroutine's stack; only the deepest one yields,
// first 3 and then 4, so the generator is left suspended below all of them.
void nested_frames(generator<int>::sink& yield, std::vector<std::string>& log, int depth) {
  tracer t{&log, "frame " + std::to_string(depth)};
  if (depth == 3) {
    yield(depth);
    yield(depth + 1);
    log.push_back("not reached");
    return;
  }
  nested_frames(yield, log, depth + 1);
}

TEST_F(generator_test, destroying_a_suspended_generator_unwinds_its_stack) {
  std::vector<std::string> log;
  {
    generator<int> g(
        [&log](generator<int>::sink& yield) {
          tracer outer{&log, "body"};
          try {
            // The handler would catch the unwind only if its object derived from std::exception;
            // its entry in the log would then stand between "frame 1" and "body".
            nested_frames(yield, log, 1);
          } catch (const std::exception&) {
            log.push_back("a std::exception handler saw the unwind");
          }
          log.push_back("not reached either");
        },
        counting_stack());
    EXPECT_EQ(g.get(), 3);
    // Suspension alone runs no destructor.
    EXPECT_TRUE(log.empty());
  }
  // Innermost frame first, as for an ordinary exception, with the body's own local last.
  EXPECT_EQ(log, (std::vector<std::string>{"frame 3", "frame 2", "frame 1", "body"}));
  EXPECT_EQ(counting_stack::live, 0);
}

TEST_F(generator_test, a_body_that_swallows_the_unwind_cannot_yield_again) {
  std::vector<std::string> log;
  {
    generator<int> g(
        [&log](generator<int>::sink& yield) {
          tracer t{&log, "body"};
          try {
            yield(1);
          } catch (...) {
            log.push_back("swallowed");
          }
          // Outside the try block, so this second unwind passes through the body, destroys t and
          // lets the generator's destructor finish.
          yield(2);  // unwinds again at once
          log.push_back("not reached");
        },
        counting_stack());
  }
  EXPECT_EQ(log, (std::vector<std::string>{"swallowed", "body"}));
}

TEST_F(generator_test, the_function_object_is_destroyed_with_the_generator) {
  auto token = std::make_shared<int>(7);
  // After the move below the closure is the sole owner, so the pointer expires exactly when the
  // closure is destroyed, here with the body still suspended at its first yield.
  std::weak_ptr<int> watch = token;
  {
    generator<int> g(
        [owned = std::move(token)](generator<int>::sink& yield) {
          yield(*owned);
          yield(*owned + 1);
        },
        counting_stack());
    EXPECT_EQ(g.get(), 7);
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST_F(generator_test, moving_hands_over_the_suspended_body) {
  generator<int> a(
      [](generator<int>::sink& yield) {
        for (int i = 0; i < 3; ++i) yield(i);
      },
      counting_stack());
  // Advances from 0 to 1, so the move happens in the middle of the loop and b must go on from
  // there.
  a();
  generator<int> b(std::move(a));
  EXPECT_FALSE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(b.get(), 1);
  generator<int> c([](generator<int>::sink& yield) { yield(100); }, counting_stack());
  // One stack came over from a to b without being allocated again; the other is c's own.
  EXPECT_EQ(counting_stack::live, 2);
  c = std::move(b);  // c's suspended body is unwound and its stack freed
  EXPECT_EQ(counting_stack::live, 1);
  EXPECT_EQ(c.get(), 1);
  c();
  EXPECT_EQ(c.get(), 2);
}

TEST_F(generator_test, generators_resume_each_other) {
  generator<int> outer(
      [](generator<int>::sink& yield) {
        generator<int> inner(
            [](generator<int>::sink& y) {
              for (int i = 1; i <= 3; ++i) y(i);
            },
            counting_stack());
        // Each step resumes inner from within outer's body, so two switches are nested: a yield of
        // inner returns to outer, and a yield of outer to the test.
        for (int v : inner) yield(v * 10);
        generator<int> abandoned(
            [](generator<int>::sink& y) {
              y(-1);
              y(-2);
            },
            counting_stack());
        // When outer is resumed after this, its body returns with abandoned still suspended at -1,
        // so one coroutine unwinds another from its own stack; -2 is never seen.
        yield(abandoned.get());
      },
      counting_stack());
  std::vector<int> seen(outer.begin(), outer.end());
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, -1}));
}

// Yields at every level on the way down: the values and the frames live on the body's stack.
void descend(generator<std::uintptr_t>::sink& yield, int depth) {
  // Volatile, so the compiler has to keep the writes and each level really uses stack.
  volatile unsigned char pad[64];
  pad[0] = static_cast<unsigned char>(depth);
  // The frame address, not a local's: the sanitizer may move addressable locals to its own
  // fake stacks, never the frame itself.
  const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  yield(here);
  if (depth > 0) descend(yield, depth - 1);
  pad[1] = pad[0];  // keeps the frame alive after the call (no tail call)
}

TEST_F(generator_test, deep_recursion_stays_within_the_coroutines_stack) {
  constexpr int depth = 2000;
  // 1 MiB over 2001 levels leaves about 524 bytes for each frame.
  generator<std::uintptr_t> g([](generator<std::uintptr_t>::sink& yield) { descend(yield, depth); },
                              counting_stack(1024 * 1024));
  // The constructor's allocate() call has just recorded this stack.
  const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(counting_stack::last.sp);
  const std::uintptr_t bottom = top - counting_stack::last.size;
  int count = 0;
  std::uintptr_t deepest = top;
  for (std::uintptr_t frame : g) {
    ++count;
    ASSERT_GT(frame, bottom);
    ASSERT_LT(frame, top);
    if (frame < deepest) deepest = frame;
  }
  // Levels 2000 down to 0 yield once each, 2001 values in all. With 8-byte pointers the check
  // below wants the deepest frame more than 32000 bytes under the top.
  EXPECT_EQ(count, depth + 1);
  // The frames really went down this stack: each holds at least a return address and a saved
  // frame pointer.
  EXPECT_LT(deepest, top - depth * 2 * sizeof(void*));
}

volatile bool keep_going = true;  // always true; the compiler cannot know

// Each level takes at least the 256 bytes of pad, so 16 KiB is used up in fewer than 64 calls. The
// write after the call keeps the recursion from becoming a loop that needs no stack.
void run_away(int depth) {
  volatile unsigned char pad[256];
  pad[0] = static_cast<unsigned char>(depth);
  if (keep_going) run_away(depth + 1);
  pad[1] = pad[0];
}

TEST(generator_death, running_off_the_stack_hits_the_guard_page) {
#if defined(_WIN32)
  if (zorvic_test::running_under_wine())
    GTEST_SKIP() << "under Wine an overflow of a stack the system did not make does not end the process "
                    "with a failure status (it ends with status 0); Windows ends it";
#endif
  // The overflow happens inside the constructor, in the child process of the death test; the empty
  // pattern accepts whatever the child prints.
  EXPECT_DEATH({ generator<int> g([](generator<int>::sink&) { run_away(0); }, guarded_stack(16 * 1024)); },
               "");
}

TEST_F(generator_test, a_function_object_larger_than_the_stack_is_refused) {
  struct huge {
    unsigned char bytes[8192];
    void operator()(generator<int>::sink&) const {}
  };
  // The 8192-byte object cannot fit into 4096 bytes, and the refusal must leave no stack out.
  EXPECT_THROW(generator<int>(huge{}, counting_stack(4096)), std::length_error);
  EXPECT_EQ(counting_stack::live, 0);
}

}  // namespace
