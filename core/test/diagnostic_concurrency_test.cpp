// One exception object read by several threads at once: its diagnostic text is the same for all
// of them and reading it races with nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "zorvic/diagnostic_information.hpp"
#include "zorvic/throw_exception.hpp"

namespace {

// A value whose rendering, once armed, holds each caller until two are inside it (or a second
// has passed): text built lazily on first read would be built by both threads at the same time.
struct rendezvous_value {
  static std::mutex mutex;
  static std::condition_variable arrived;
  static int inside;
  static std::atomic<bool> armed;
};
std::mutex rendezvous_value::mutex;
std::condition_variable rendezvous_value::arrived;
int rendezvous_value::inside = 0;
std::atomic<bool> rendezvous_value::armed{false};

std::ostream& operator<<(std::ostream& out, const rendezvous_value&) {
  if (rendezvous_value::armed.load()) {
    std::unique_lock<std::mutex> lock(rendezvous_value::mutex);
    ++rendezvous_value::inside;
    rendezvous_value::arrived.notify_all();
    rendezvous_value::arrived.wait_for(lock, std::chrono::seconds(1),
                                       [] { return rendezvous_value::inside >= 2; });
  }
  return out << "a value rendered at length, beyond any short-string buffer";
}

struct shared_error : zorvic::exception, std::runtime_error {
  shared_error() : std::runtime_error("shared") {}
};

struct tag_value;
using errinfo_value = zorvic::error_info<tag_value, rendezvous_value>;
struct tag_name;
using errinfo_name = zorvic::error_info<tag_name, std::string>;

TEST(diagnostic_information, two_threads_reading_one_exception_get_the_same_text) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    rendezvous_value::armed = false;
    rendezvous_value::inside = 0;
    std::exception_ptr p;
    try {
      ZORVIC_THROW_EXCEPTION(shared_error() << errinfo_value(rendezvous_value{}) << errinfo_name("n"));
    } catch (...) {
      p = std::current_exception();
    }
    rendezvous_value::armed = true;
    std::string texts[2];
    std::thread a([&] { texts[0] = zorvic::diagnostic_information(p); });
    std::thread b([&] { texts[1] = zorvic::diagnostic_information(p); });
    a.join();
    b.join();
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_NE(texts[0].find("std::exception::what: shared\n"
                            "[(anonymous namespace)::tag_value*] = a value rendered at length, beyond any "
                            "short-string buffer\n"
                            "[(anonymous namespace)::tag_name*] = n\n"),
              std::string::npos)
        << texts[0];
  }
}

}  // namespace
