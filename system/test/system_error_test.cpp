#include "zorvic/system/system_error.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using zorvic::system::error_category;
using zorvic::system::error_code;
using zorvic::system::system_category;
using zorvic::system::system_error;

// Counts message() calls, to see that what() builds its text once.
class counting_category : public error_category {
 public:
  const char* name() const noexcept override { return "counting"; }
  std::string message(int ev) const override {
    ++calls;
    return "message " + std::to_string(ev);
  }
  mutable int calls = 0;
};

// message() fails, as when the text cannot be allocated.
class failing_category : public error_category {
 public:
  const char* name() const noexcept override { return "failing"; }
  std::string message(int) const override { throw std::bad_alloc(); }
};

// message() holds each caller until `expected` callers are inside it (or a second has passed, so
// that a what() which lets only one thread build the text is not held forever): the first calls
// of what() in two threads overlap for certain.
class rendezvous_category : public error_category {
 public:
  explicit rendezvous_category(int expected) : expected_(expected) {}
  const char* name() const noexcept override { return "rendezvous"; }
  std::string message(int ev) const override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++inside_;
    arrived_.notify_all();
    arrived_.wait_for(lock, std::chrono::seconds(1), [this] { return inside_ >= expected_; });
    return "message " + std::to_string(ev) + " with a text too long for any short-string buffer";
  }

 private:
  const int expected_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  mutable int inside_ = 0;
};

TEST(system_error, first_what_calls_in_two_threads_get_one_text) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const rendezvous_category cat(2);
    // One exception object reached through one exception_ptr, as std::shared_future shares it.
    const std::exception_ptr p = std::make_exception_ptr(system_error(9, cat, "op"));
    const char* seen[2] = {nullptr, nullptr};
    std::string texts[2];
    auto first_call = [&p, &seen, &texts](int i) {
      try {
        std::rethrow_exception(p);
      } catch (const system_error& e) {
        seen[i] = e.what();
        texts[i] = seen[i];
      }
    };
    std::thread a(first_call, 0), b(first_call, 1);
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(texts[0], "op: message 9 with a text too long for any short-string buffer");
    EXPECT_EQ(texts[1], texts[0]);
    try {
      std::rethrow_exception(p);
    } catch (const system_error& e) {
      EXPECT_EQ(e.what(), seen[0]);  // the text that won stays
    }
  }
}

TEST(system_error, assignment_copies_the_built_text) {
  counting_category cat;
  const system_error a(1, cat, "a");
  system_error b(2, cat, "b");
  EXPECT_STREQ(a.what(), "a: message 1");
  EXPECT_STREQ(b.what(), "b: message 2");
  b = a;
  EXPECT_STREQ(b.what(), "a: message 1");
  EXPECT_NE(b.what(), a.what());  // each object owns its text
  EXPECT_EQ(cat.calls, 2);
  const system_error& same = b;
  b = same;
  EXPECT_STREQ(b.what(), "a: message 1");
}

TEST(system_error, what_is_argument_colon_message) {
  const system_error e(5, system_category(), "chrono::steady_clock");
  EXPECT_EQ(std::string(e.what()), "chrono::steady_clock: " + system_category().message(5));
  EXPECT_EQ(e.code(), error_code(5, system_category()));
}

TEST(system_error, empty_argument_gives_the_bare_message) {
  counting_category cat;
  EXPECT_STREQ(system_error(7, cat, "").what(), "message 7");
  EXPECT_STREQ(system_error(error_code(7, cat)).what(), "message 7");
  EXPECT_STREQ(system_error(7, cat, std::string("op")).what(), "op: message 7");
}

TEST(system_error, what_builds_the_text_once_and_copies_keep_it) {
  counting_category cat;
  const system_error e(1, cat, "op");
  const char* first = e.what();
  EXPECT_EQ(e.what(), first);
  EXPECT_EQ(cat.calls, 1);
  const system_error copy(e);
  EXPECT_STREQ(copy.what(), "op: message 1");
  EXPECT_EQ(cat.calls, 1);
}

TEST(system_error, what_falls_back_to_the_argument_when_building_fails) {
  failing_category cat;
  const system_error e(1, cat, "op");
  EXPECT_STREQ(e.what(), "op");
}

TEST(system_error, is_caught_as_runtime_error) {
  try {
    throw system_error(2, system_category(), "x");
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("x: ", 0), 0u);
  }
}

}  // namespace
