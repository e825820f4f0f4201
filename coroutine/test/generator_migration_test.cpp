// A generator body that runs on several threads: what it may rely on when it has said so, and
// the check (without NDEBUG, as this file is built) that stops a body that has not.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "migration_helpers.hpp"
#include "zorvic/coroutine/generator.hpp"

namespace {

using zorvic::coroutines::generator;

struct observation {
  std::thread::id thread;
  int tag;
  int error;
};

TEST(generator_migration, thread_state_reached_through_opaque_calls_follows_the_body) {
  generator<observation> g([](generator<observation>::sink& yield) {
    yield.allow_migration();
    for (int round = 1;; ++round) {
      migration_helpers::set_errno(1000 + round);
      yield(observation{migration_helpers::thread_id(), migration_helpers::thread_tag(),
                        migration_helpers::read_errno()});
    }
  });
  errno = 7;
  for (int t = 1; t <= 4; ++t) {
    SCOPED_TRACE(t);
    observation seen{};
    int errno_after = 0;
    std::thread::id id;
    std::thread other([&] {
      id = std::this_thread::get_id();
      migration_helpers::set_thread_tag(t);
      errno = 0;
      g();
      seen = g.get();
      errno_after = errno;  // the body set this thread's errno
    });
    other.join();
    EXPECT_EQ(seen.thread, id);
    EXPECT_EQ(seen.tag, t);
    EXPECT_EQ(seen.error, 1001 + t);
    EXPECT_EQ(errno_after, 1001 + t);
  }
  EXPECT_EQ(errno, 7);  // the body, run on other threads, left this thread's errno alone
  g();
  EXPECT_EQ(g.get().thread, std::this_thread::get_id());
  // Destroyed (unwound) here after having run elsewhere: allowed too.
}

TEST(generator_migration, staying_on_one_thread_needs_no_announcement) {
  generator<int> g([](generator<int>::sink& yield) {
    for (int i = 0;; ++i) yield(i);
  });
  std::thread other([] {
    generator<int> own([](generator<int>::sink& yield) {
      for (int i = 0;; ++i) yield(i);
    });
    for (int i = 0; i < 3; ++i) own();
  });
  for (int i = 0; i < 3; ++i) g();
  other.join();
  EXPECT_EQ(g.get(), 3);
}

// Resumed, or destroyed, on another thread without allow_migration().
void resume_elsewhere() {
  generator<int> g([](generator<int>::sink& yield) {
    for (;;) yield(0);
  });
  std::thread([&g] { g(); }).join();
}

void destroy_elsewhere() {
  auto* g = new generator<int>([](generator<int>::sink& yield) {
    for (;;) yield(0);
  });
  std::thread([g] { delete g; }).join();
}

TEST(generator_migration_death, an_unannounced_migration_is_reported) {
  EXPECT_DEATH(resume_elsewhere(), "resumed on another thread, but its body did not call allow_migration");
  EXPECT_DEATH(destroy_elsewhere(), "resumed on another thread, but its body did not call allow_migration");
}

}  // namespace
