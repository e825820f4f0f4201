#include "detail/shared_session.hpp"

#include <atomic>
#include <cstddef>
#include <mutex>

#include "zorvic/stacktrace/symbol_cache.hpp"

namespace zorvic {
namespace stacktrace {
namespace detail {
namespace shared_session {
namespace {

// caches == 0 implies engine == nullptr once the last leave() has returned. All fields but the
// count's fast read are guarded by `lock`.
struct session {
  std::mutex lock;
  std::atomic<std::size_t> caches{0};
  os::engine* engine = nullptr;
  unsigned long long generation = 0;  // the modules' generation the engine was opened at
  lookup_memo answers;                // what the engine has answered; emptied with it
};

void close_engine(session& s) noexcept {
  os::current.close_engine(s.engine);
  s.engine = nullptr;
  s.answers.clear();
}

// Created on first use and never destroyed, so that a symbol_cache with static storage can end
// after the library's own statics.
session& the_session() noexcept {
  static session* const s = new session;
  return *s;
}

// Set while the calling thread holds the session: a handler of a signal that interrupted the
// holder must not wait for it.
thread_local bool this_thread_holds = false;

}  // namespace

void join() noexcept {
  session& s = the_session();
  const std::lock_guard<std::mutex> guard(s.lock);
  s.caches.fetch_add(1, std::memory_order_relaxed);
}

void leave() noexcept {
  session& s = the_session();
  const std::lock_guard<std::mutex> guard(s.lock);
  if (s.caches.fetch_sub(1, std::memory_order_relaxed) != 1 || s.engine == nullptr) return;
  close_engine(s);
}

os::engine* acquire(lookup_memo*& memo) noexcept {
  session& s = the_session();
  if (this_thread_holds || s.caches.load(std::memory_order_relaxed) == 0) return nullptr;
  s.lock.lock();
  if (s.caches.load(std::memory_order_relaxed) != 0) {
    // The generation is read before the modules are, so a module loaded in between is seen by
    // the next call at the latest.
    const unsigned long long generation = os::current.module_generation();
    if (s.engine != nullptr && s.generation != generation) close_engine(s);
    if (s.engine == nullptr) {
      s.engine = os::current.open_engine();
      s.generation = generation;
    }
    if (s.engine != nullptr) {
      this_thread_holds = true;
      memo = &s.answers;
      return s.engine;
    }
  }
  s.lock.unlock();
  return nullptr;
}

void release() noexcept {
  this_thread_holds = false;
  the_session().lock.unlock();
}

}  // namespace shared_session
}  // namespace detail

symbol_cache::symbol_cache() noexcept { detail::shared_session::join(); }

symbol_cache::~symbol_cache() { detail::shared_session::leave(); }

}  // namespace stacktrace
}  // namespace zorvic
