// A user's program on zorvic::thread (zorvic_context with zorvic_thread): start, join, a timed
// join, interruption, and joining a thread from itself. The one program of these that starts
// threads: it is the library's job.
#include <atomic>
#include <chrono>
#include <string>

#include "expect.h"
#include "zorvic/thread/thread.hpp"

using namespace std::chrono_literals;
using zorvic::posix_time::ptime;

int main() {
  int product = 0;
  zorvic::thread worker([&product](int a, int b) { product = a * b; }, 6, 7);
  EXPECT(worker.get_id() != zorvic::thread::id());
  worker.join();
  EXPECT(product == 42);
  EXPECT(worker.get_id() == zorvic::thread::id());

  std::atomic<bool> interrupted{false};
  zorvic::thread sleeper([&interrupted] {
    try {
      for (;;) zorvic::thread::sleep(ptime::now() + 5ms);
    } catch (const zorvic::thread_interrupted&) {
      interrupted = true;
      throw;
    }
  });
  EXPECT(!sleeper.timed_join(ptime::now() + 20ms));
  sleeper.interrupt();
  sleeper.join();
  EXPECT(interrupted);

  std::atomic<zorvic::thread*> self{nullptr};
  std::string self_join;
  zorvic::thread joiner([&self, &self_join] {
    while (self.load() == nullptr) zorvic::thread::yield();
    try {
      self.load()->join();
    } catch (const zorvic::thread_resource_error& e) {
      self_join = e.what();
    }
  });
  self = &joiner;
  joiner.join();
  EXPECT(self_join.find("zorvic thread: trying joining itself") != std::string::npos);
  return expect_status();
}
