// Seeded random driver: the thread handles, used from four controller threads at once.
//
// A fuzzer's replay of one input cannot fit here (what matters is how threads interleave, which
// no input fixes), so each run is a seed: four controllers, each with its own generator seeded
// from it, start threads into their handles and interrupt, join, detach, timed-join (deadlines in
// the past, soon, neg_infin, not_a_date_time, pos_infin), try_join_for, move (construction and
// assignment, by std::move and by move token), swap and compare them, hand handles to each other
// through a shared mailbox, and sleep. The bodies end at once, sleep interruptibly, poll
// interruption points or sleep uninterruptibly, each for up to 30 ms, and mark their end last.
// Oracle:
// - join() returns, and timed_join() or try_join_for() answer true, only after the body ended,
//   and leave the handle empty; a false answer comes no earlier than its deadline and leaves the
//   handle joinable;
// - empty handles (never started, moved from, joined, detached) answer at once: join() returns,
//   timed_join() gives false even for pos_infin, get_id() is thread::id(), two compare equal;
//   handles of different threads differ, and none names the controller itself;
// - a thread that was interrupted during an interruptible wait ends (the watchdog sees no
//   hang); detached threads end on their own;
// - when a run ends, every thread has gone and no descriptor is left open;
// - a watchdog aborts when no controller makes progress for 60 s (a hang).
//
// Usage (the flags are libFuzzer's, so scripts/fuzz.sh runs drivers and fuzz targets alike):
//   thread_handles -seed=N                      one seed
//   thread_handles FILE...                      the seeds in FILEs (reproducers), each 10 times:
//                                               a seed fixes the operations, not the timing
//   thread_handles [-max_total_time=S] [-artifact_prefix=P] [-print_final_stats=1] DIR...
//                                               the seeds of the files in DIRs, then fresh seeds
//                                               until S seconds have passed; the seed running is
//                                               kept in P/seed-N, which stays when it fails
//
// Seeded fault: timed_join answering the result of the join attempt instead of its `joined` flag
// (`return do_try_join_until_noexcept(...)` in do_try_join_until, thread/src/wrappers/thread.cpp)
// was caught in the first seed (timed_join true while the body was still sleeping); the change
// was reverted.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "check.hpp"
#include "fd_count.hpp"
#include "zorvic/thread/thread.hpp"

namespace {

using namespace std::chrono_literals;
using zorvic::posix_time::ptime;
using clock_type = std::chrono::steady_clock;

constexpr int controllers = 4;
constexpr int slots_per_controller = 3;
constexpr int steps_per_controller = 30;

std::atomic<std::uint64_t> progress{0};
std::atomic<std::uint64_t> running_seed{0};

struct body_state {
  std::atomic<bool> ended{false};
};
using state_ptr = std::shared_ptr<body_state>;

// The thread's function: ends at once, sleeps interruptibly, polls interruption points, or sleeps
// uninterruptibly; marks its end as the very last thing, also when interrupted.
void body(state_ptr state, int kind, int millis) {
  struct end_mark {
    body_state& s;
    ~end_mark() { s.ended.store(true); }
  } mark{*state};
  FUZZ_CHECK(zorvic::this_thread::get_id() != zorvic::thread::id()) << "a started thread has no id";
  switch (kind) {
    case 0:
      return;
    case 1:
      zorvic::this_thread::sleep_for(std::chrono::milliseconds(millis));
      return;
    case 2: {
      const auto until = clock_type::now() + std::chrono::milliseconds(millis);
      while (clock_type::now() < until) {
        zorvic::this_thread::interruption_point();
        zorvic::thread::yield();
      }
      return;
    }
    default:
      std::this_thread::sleep_for(std::chrono::milliseconds(millis));
      return;
  }
}

struct handle {
  zorvic::thread thread;
  state_ptr state;  // of the thread the handle holds, if any
};

// What the controllers share: the mailbox they hand handles through, and the threads given up
// (detached, or detached by an assignment over their handle), which must end on their own.
struct shared_state {
  std::mutex mutex;
  handle mailbox;
  std::vector<state_ptr> detached;

  void gave_up(handle& h) {
    if (!h.state) return;
    std::lock_guard<std::mutex> lock(mutex);
    detached.push_back(std::move(h.state));
  }
};

class controller {
 public:
  controller(std::uint64_t seed, int index, shared_state& shared)
      : rng_(seed * controllers + index), shared_(shared) {}

  void run() {
    for (int step = 0; step < steps_per_controller; ++step) {
      one_step();
      progress.fetch_add(1);
    }
    for (handle& h : slots_) join_checked(h);
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  handle& any_slot() { return slots_[pick(slots_per_controller)]; }

  // Assigning over a handle detaches its thread: the state goes with the detached ones.
  void assign(handle& to, handle&& from) {
    if (&to == &from) return;
    shared_.gave_up(to);
    to.thread = std::move(from.thread);
    to.state = std::move(from.state);
    check_empty(from.thread, "a moved-from handle");
  }

  void check_empty(zorvic::thread& t, const char* what) {
    FUZZ_CHECK(!t.joinable() && t.get_id() == zorvic::thread::id()) << what << " is not empty";
    FUZZ_CHECK(t == zorvic::thread()) << what << " differs from an empty handle";
    const auto start = clock_type::now();
    t.join();
    FUZZ_CHECK(!t.timed_join(ptime(zorvic::posix_time::pos_infin))) << what << ": timed_join(pos_infin) true";
    FUZZ_CHECK(!t.try_join_for(1h)) << what << ": try_join_for(1h) true";
    FUZZ_CHECK(clock_type::now() - start < 5s) << what << " did not answer at once";
  }

  void joined(handle& h, const char* how) {
    FUZZ_CHECK(h.state->ended.load()) << how << " answered before the body ended";
    check_empty(h.thread, "a joined handle");
    h.state.reset();
  }

  void join_checked(handle& h) {
    if (!h.thread.joinable()) return check_empty(h.thread, "an empty handle");
    h.thread.join();
    joined(h, "join()");
  }

  void start(handle& h) {
    auto state = std::make_shared<body_state>();
    const int kind = pick(4);
    const int millis = pick(4) == 0 ? pick(31) : pick(4);
    handle fresh;
    if (pick(4) == 0) {
      zorvic::thread_attributes attributes;
      attributes.set_stack_size(pick(2) == 0 ? 0 : std::size_t(1) << (20 + pick(3)));
      fresh.thread = zorvic::thread(attributes, body, state, kind, millis);
    } else {
      fresh.thread = zorvic::thread(body, state, kind, millis);
    }
    fresh.state = state;
    FUZZ_CHECK(fresh.thread.joinable() && fresh.thread.get_id() != zorvic::this_thread::get_id())
        << "a started thread's handle is empty or names its controller";
    assign(h, std::move(fresh));
  }

  void timed_join(handle& h) {
    ptime deadline;
    switch (pick(6)) {
      case 0:
        deadline = ptime::now() - std::chrono::milliseconds(pick(1000));
        break;
      case 1:
        deadline = ptime(zorvic::posix_time::neg_infin);
        break;
      case 2:
        deadline = ptime();  // not_a_date_time: a time in the past
        break;
      case 3:
        deadline = ptime(zorvic::posix_time::pos_infin);
        break;
      default:
        deadline = ptime::now() + std::chrono::milliseconds(pick(20));
        break;
    }
    const bool was_joinable = h.thread.joinable();
    const bool ok = pick(3) == 0 && deadline.is_finite()
                        ? h.thread.try_join_for(std::chrono::microseconds(
                              deadline.microseconds_since_epoch() - ptime::now().microseconds_since_epoch()))
                        : h.thread.timed_join(deadline);
    if (!was_joinable) {
      FUZZ_CHECK(!ok) << "timed_join of an empty handle answered true";
      return check_empty(h.thread, "an empty handle");
    }
    if (ok) return joined(h, "timed_join()");
    FUZZ_CHECK(!deadline.is_pos_infinity()) << "timed_join(pos_infin) gave up";
    FUZZ_CHECK(h.thread.joinable()) << "a timed_join that failed left the handle empty";
    if (deadline.is_finite()) {
      FUZZ_CHECK(ptime::now().microseconds_since_epoch() >= deadline.microseconds_since_epoch())
          << "timed_join answered false before its deadline";
    }
  }

  void one_step() {
    handle& h = any_slot();
    switch (pick(13)) {
      case 0:
      case 1:
        return start(h);
      case 2:
        h.thread.interrupt();
        return;
      case 3:
        return join_checked(h);
      case 4:
        h.thread.detach();
        shared_.gave_up(h);
        return check_empty(h.thread, "a detached handle");
      case 5:
      case 6:
        return timed_join(h);
      case 7: {  // a move, by std::move or by move token, into a new handle or over another
        handle& other = any_slot();
        if (&other == &h) return;
        if (pick(2) == 0) {
          handle moved;
          moved.thread = zorvic::thread(h.thread.move());
          moved.state = std::move(h.state);
          check_empty(h.thread, "a handle moved by token");
          assign(other, std::move(moved));
        } else {
          assign(other, std::move(h));
        }
        return;
      }
      case 8: {
        handle& other = any_slot();
        h.thread.swap(other.thread);
        std::swap(h.state, other.state);
        return;
      }
      case 9: {  // the mailbox: hand the handle to whichever controller comes next
        std::lock_guard<std::mutex> lock(shared_.mutex);
        if (shared_.mailbox.thread.joinable()) {
          if (h.state) shared_.detached.push_back(std::move(h.state));  // h's thread is given up
          h.thread = std::move(shared_.mailbox.thread);
          h.state = std::move(shared_.mailbox.state);
        } else {
          shared_.mailbox.thread = std::move(h.thread);
          shared_.mailbox.state = std::move(h.state);
        }
        return;
      }
      case 10: {
        handle& other = any_slot();
        if (&other == &h) return;
        const bool both_empty = !h.thread.joinable() && !other.thread.joinable();
        FUZZ_CHECK((h.thread == other.thread) == both_empty && (h.thread != other.thread) == !both_empty)
            << "two handles compare " << (h.thread == other.thread ? "equal" : "unequal");
        return;
      }
      case 11: {
        const auto start = clock_type::now();
        zorvic::thread::sleep(pick(2) == 0 ? ptime::now() - 1s : ptime(zorvic::posix_time::neg_infin));
        FUZZ_CHECK(clock_type::now() - start < 5s) << "a sleep until the past did not return at once";
        zorvic::this_thread::sleep_for(std::chrono::milliseconds(pick(3)));
        return;
      }
      default:
        if (!h.thread.joinable()) check_empty(h.thread, "an empty handle");
        return;
    }
  }

  std::mt19937_64 rng_;
  shared_state& shared_;
  handle slots_[slots_per_controller];
};

int thread_count() {
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int n = 0;
  while (const dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') ++n;
  ::closedir(dir);
  return n;
}

// One seed: the four controllers, then everything they started must be gone.
void run_seed(std::uint64_t seed) {
  running_seed.store(seed);
  const int threads_before = thread_count();
  const int descriptors_before = open_descriptor_count();
  shared_state shared;
  {
    std::vector<std::thread> running;
    for (int i = 0; i < controllers; ++i)
      running.emplace_back([seed, i, &shared] { controller(seed, i, shared).run(); });
    for (std::thread& t : running) t.join();
  }
  if (shared.mailbox.thread.joinable()) {
    shared.mailbox.thread.join();
    FUZZ_CHECK(shared.mailbox.state->ended.load())
        << "join() of the mailbox's handle returned before the body ended";
  }
  // The detached threads end on their own; then every thread and descriptor is gone.
  const auto deadline = clock_type::now() + 20s;
  for (const state_ptr& s : shared.detached) {
    while (!s->ended.load() && clock_type::now() < deadline) std::this_thread::sleep_for(1ms);
    FUZZ_CHECK(s->ended.load()) << "seed " << seed << ": a detached thread did not end";
  }
  while ((thread_count() != threads_before || open_descriptor_count() != descriptors_before) &&
         clock_type::now() < deadline)
    std::this_thread::sleep_for(1ms);
  FUZZ_CHECK(thread_count() == threads_before)
      << "seed " << seed << ": " << thread_count() - threads_before << " threads left";
  FUZZ_CHECK(open_descriptor_count() == descriptors_before)
      << "seed " << seed << ": " << open_descriptor_count() - descriptors_before << " descriptors left open";
}

void watchdog() {
  std::uint64_t seen = progress.load();
  auto since = clock_type::now();
  for (;;) {
    std::this_thread::sleep_for(1s);
    const std::uint64_t now = progress.load();
    if (now != seen) {
      seen = now;
      since = clock_type::now();
    } else if (clock_type::now() - since > 60s) {
      std::fprintf(stderr, "thread_handles: hang: no progress for 60 s in seed %" PRIu64 "\n",
                   running_seed.load());
      std::abort();
    }
  }
}

bool read_seed(const std::string& path, std::uint64_t& seed) {
  std::ifstream f(path);
  return static_cast<bool>(f >> seed);
}

// A run of one seed, kept in the artifact directory while it runs so that a crash leaves it.
void run_kept(std::uint64_t seed, const std::string& artifact_prefix) {
  const std::string kept = artifact_prefix + "seed-" + std::to_string(seed);
  if (!artifact_prefix.empty()) std::ofstream(kept) << seed << '\n';
  std::fprintf(stderr, "thread_handles: seed %" PRIu64 "\n", seed);
  run_seed(seed);
  if (!artifact_prefix.empty()) std::remove(kept.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  long max_total_time = -1;
  bool final_stats = false;
  std::string artifact_prefix;
  std::vector<std::uint64_t> seeds;
  std::vector<std::string> directories;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("-max_total_time=", 0) == 0) {
      max_total_time = std::atol(a.c_str() + 16);
    } else if (a.rfind("-seed=", 0) == 0) {
      seeds.push_back(std::strtoull(a.c_str() + 6, nullptr, 10));
    } else if (a.rfind("-artifact_prefix=", 0) == 0) {
      artifact_prefix = a.substr(17);
    } else if (a == "-print_final_stats=1") {
      final_stats = true;
    } else if (a[0] == '-') {
      // The other flags of libFuzzer (-timeout=, -rss_limit_mb=, ...) mean nothing here.
    } else {
      struct stat st {};
      if (::stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        directories.push_back(a);
      } else {
        files.push_back(a);
      }
    }
  }
  std::thread(watchdog).detach();
  long runs = 0;
  for (std::uint64_t s : seeds) {
    run_kept(s, "");
    ++runs;
  }
  for (const std::string& f : files) {
    std::uint64_t s = 0;
    FUZZ_CHECK(read_seed(f, s)) << f << " holds no seed";
    for (int k = 0; k < 10; ++k, ++runs) run_kept(s, "");
  }
  for (const std::string& d : directories) {
    DIR* dir = ::opendir(d.c_str());
    if (dir == nullptr) continue;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') names.push_back(d + "/" + e->d_name);
    ::closedir(dir);
    for (const std::string& n : names) {
      std::uint64_t s = 0;
      if (!read_seed(n, s)) continue;
      run_kept(s, artifact_prefix);
      ++runs;
    }
  }
  if (!directories.empty()) {
    const auto until = clock_type::now() + std::chrono::seconds(max_total_time < 0 ? 0 : max_total_time);
    std::random_device device;
    while (clock_type::now() < until) {
      run_kept((static_cast<std::uint64_t>(device()) << 32) | device(), artifact_prefix);
      ++runs;
    }
  }
  if (final_stats) std::printf("stat::number_of_executed_units: %ld\n", runs);
  return 0;
}
