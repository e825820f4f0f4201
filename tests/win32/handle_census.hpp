// The kernel handles a Windows process holds, for tests that check that nothing leaks one.
// GetProcessHandleCount counts them (Wine 8 answers 0 always); the handles that the next
// creations get show them too: both Windows (most recently freed first) and Wine (lowest free
// first) hand out the same values again once everything made since has been closed, and other
// ones while a handle made since is still open.
#ifndef ZORVIC_TESTS_WIN32_HANDLE_CENSUS_HPP
#define ZORVIC_TESTS_WIN32_HANDLE_CENSUS_HPP

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace zorvic_test {

struct handle_census {
  static constexpr int probes = 16;
  DWORD count = 0;
  HANDLE next[probes] = {};

  static handle_census take() {
    handle_census c;
    ::GetProcessHandleCount(::GetCurrentProcess(), &c.count);
    for (HANDLE& h : c.next) h = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    for (HANDLE h : c.next) ::CloseHandle(h);
    return c;
  }
  friend bool operator==(const handle_census& a, const handle_census& b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < probes; ++i)
      if (a.next[i] != b.next[i]) return false;
    return true;
  }
  friend bool operator!=(const handle_census& a, const handle_census& b) { return !(a == b); }
};

// Threads that live across two censuses, so that their own handles (and those the thread runtime
// keeps for threads it ran) count in both: a census then sees only what the work left open.
// Waiting uses no kernel object.
class resident_threads {
 public:
  explicit resident_threads(int n) {
    for (int i = 0; i < n; ++i) threads_.emplace_back([this, i] { serve(i); });
  }
  ~resident_threads() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  resident_threads(const resident_threads&) = delete;
  resident_threads& operator=(const resident_threads&) = delete;

  // Every thread runs job(index) once; finish() waits until all have.
  void start(std::function<void(int)> job) {
    job_ = std::move(job);
    done_ = 0;
    generation_.fetch_add(1);
  }
  void finish() {
    while (done_.load() != static_cast<int>(threads_.size())) std::this_thread::yield();
  }

 private:
  void serve(int index) {
    int seen = 0;
    while (!stop_) {
      if (generation_.load() == seen) {
        std::this_thread::yield();
        continue;
      }
      seen = generation_.load();
      job_(index);
      done_.fetch_add(1);
    }
  }

  std::function<void(int)> job_;
  std::atomic<int> generation_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace zorvic_test

#endif  // ZORVIC_TESTS_WIN32_HANDLE_CENSUS_HPP
