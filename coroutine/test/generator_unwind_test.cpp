// Destroying a generator whose body is suspended: the body's stack is unwound, with every
// destructor run in order, whatever the body's handlers and the resumer's own exceptions.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "counting_stack.hpp"
#include "zorvic/coroutine/generator.hpp"

namespace {

using generator_testing::counting_stack;
using zorvic::coroutines::generator;

using log_t = std::vector<std::string>;

// Records destructor runs, in order, with the exceptions in flight at the time.
struct tracer {
  log_t* log;
  std::string name;
  ~tracer() { log->push_back(name + " (" + std::to_string(std::uncaught_exceptions()) + ")"); }
};

// The stack of each body below (nested generators are built on their parents' stacks).
constexpr std::size_t stack_size = 256 * 1024;

class generator_unwind : public generator_testing::counting_stack_test {};

// Holds a tracer per level and suspends at the deepest.
void descend(generator<int>::sink& yield, log_t& log, int level, int deepest) {
  tracer t{&log, "level " + std::to_string(level)};
  if (level == deepest) {
    yield(level);
    log.push_back("resumed");
    return;
  }
  descend(yield, log, level + 1, deepest);
  log.push_back("returned to level " + std::to_string(level));
}

TEST_F(generator_unwind, destructors_run_innermost_first_at_every_depth) {
  for (int deepest : {0, 1, 4, 64, 500}) {
    SCOPED_TRACE("suspended " + std::to_string(deepest) + " calls below the body");
    log_t log;
    {
      generator<int> g(
          [&log, deepest](generator<int>::sink& yield) {
            tracer body{&log, "body"};
            descend(yield, log, 0, deepest);
          },
          counting_stack(2 * 1024 * 1024));  // the sanitizers' frames are large
      ASSERT_EQ(g.get(), deepest);
    }
    log_t expected;
    for (int level = deepest; level >= 0; --level)
      expected.push_back("level " + std::to_string(level) + " (1)");
    expected.push_back("body (1)");
    EXPECT_EQ(log, expected);
  }
}

// A generator of `level` whose body holds the generator of the next level, suspended, while it
// is itself suspended.
generator<int> nest(log_t& log, int level, int levels) {
  return generator<int>(
      [&log, level, levels](generator<int>::sink& yield) {
        tracer t{&log, "level " + std::to_string(level)};
        if (level == levels) {
          yield(level);
          return;
        }
        generator<int> inner = nest(log, level + 1, levels);
        yield(inner.get());
      },
      counting_stack(stack_size));
}

TEST_F(generator_unwind, nested_suspended_generators_are_unwound_from_the_inside_out) {
  log_t log;
  {
    generator<int> outer = nest(log, 1, 4);
    EXPECT_EQ(outer.get(), 4);
    EXPECT_EQ(counting_stack::live, 4);
  }
  // Each inner generator is destroyed while the body holding it is being unwound: the unwinds
  // of the outer levels are still in flight.
  EXPECT_EQ(log, (log_t{"level 4 (4)", "level 3 (3)", "level 2 (2)", "level 1 (1)"}));
}

TEST_F(generator_unwind, catch_all_handlers_see_the_unwind_and_rethrow_it) {
  log_t log;
  bool had_exception = false;
  {
    generator<int> g(
        [&](generator<int>::sink& yield) {
          tracer body{&log, "body"};
          try {
            tracer outer{&log, "outer try"};
            try {
              tracer inner{&log, "inner try"};
              yield(1);
            } catch (...) {
              had_exception = std::current_exception() != nullptr;
              log.push_back("inner handler (" + std::to_string(std::uncaught_exceptions()) + ")");
              throw;
            }
          } catch (const std::exception&) {
            log.push_back("a std::exception handler saw the unwind");
          } catch (...) {
            log.push_back("outer handler");
            throw;
          }
          log.push_back("not reached");
        },
        counting_stack(stack_size));
  }
  EXPECT_TRUE(had_exception);
  EXPECT_EQ(log, (log_t{"inner try (1)", "inner handler (0)", "outer try (1)", "outer handler", "body (1)"}));
  EXPECT_EQ(std::uncaught_exceptions(), 0);
}

TEST_F(generator_unwind, a_body_that_swallows_the_unwind_is_ended) {
  enum class after { yields_again, returns, throws };
  struct row {
    const char* name;
    after then;
    log_t expected;
  };
  const row rows[] = {
      {"yields again: unwound again at once", after::yields_again, {"swallowed", "body (1)"}},
      {"returns", after::returns, {"swallowed", "returned", "body (0)"}},
      {"throws something else: dropped", after::throws, {"swallowed", "body (1)"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    log_t log;
    {
      generator<int> g(
          [&log, then = r.then](generator<int>::sink& yield) {
            tracer body{&log, "body"};
            try {
              yield(1);
            } catch (...) {
              log.push_back("swallowed");
            }
            switch (then) {
              case after::yields_again:
                yield(2);
                log.push_back("not reached");
                break;
              case after::returns:
                log.push_back("returned");
                break;
              case after::throws:
                throw std::runtime_error("instead");
            }
          },
          counting_stack(stack_size));
    }
    EXPECT_EQ(log, r.expected);
    EXPECT_EQ(std::uncaught_exceptions(), 0);
  }
}

// Suspended in a try block whose catch-all handler logs and rethrows.
generator<int> rethrowing_body(log_t& log) {
  return generator<int>(
      [&log](generator<int>::sink& yield) {
        tracer body{&log, "body"};
        try {
          yield(1);
        } catch (...) {
          log.push_back("handler");
          throw;
        }
      },
      counting_stack(stack_size));
}

TEST_F(generator_unwind, destroyed_while_the_resumers_exception_propagates) {
  log_t log;
  try {
    generator<int> g = rethrowing_body(log);
    throw std::runtime_error("the resumer's");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the resumer's");
    log.push_back("caught");
  }
  EXPECT_EQ(log, (log_t{"handler", "body (2)", "caught"}));
}

TEST_F(generator_unwind, destroyed_inside_a_handler_that_then_rethrows) {
  log_t log;
  try {
    try {
      throw std::runtime_error("handled");
    } catch (...) {
      { generator<int> g = rethrowing_body(log); }
      throw;  // the exception being handled is still the current one
    }
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "handled");
    log.push_back("rethrown");
  }
  EXPECT_EQ(log, (log_t{"handler", "body (1)", "rethrown"}));
}

TEST_F(generator_unwind, the_unwind_kept_in_an_exception_ptr_outlives_the_body) {
  std::exception_ptr kept;
  {
    generator<int> g(
        [&kept](generator<int>::sink& yield) {
          try {
            yield(1);
          } catch (...) {
            kept = std::current_exception();
            throw;
          }
        },
        counting_stack(stack_size));
  }
  ASSERT_TRUE(kept);
  kept = nullptr;  // the last reference frees the exception object (the sanitizers check it)
}

}  // namespace
