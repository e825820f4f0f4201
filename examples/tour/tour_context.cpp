// Execution contexts: a flow of control on a stack of our own, switched to and fro by hand.
#include <chrono>
#include <future>
#include <iostream>
#include <memory>

#include "zorvic/context/detail/fcontext.hpp"
#include "zorvic/context/stack_traits.hpp"
#include "zorvic/thread/thread.hpp"

namespace {

using zorvic::context::detail::fcontext_t;
using zorvic::context::detail::jump_fcontext;
using zorvic::context::detail::make_fcontext;
using zorvic::context::detail::ontop_fcontext;
using zorvic::context::detail::transfer_t;

// Doubles every number it is handed and hands the result back.
void doubler(transfer_t t) {
  for (;;) {
    int* value = static_cast<int*>(t.data);
    *value *= 2;
    t = jump_fcontext(t.origin, value);
  }
}

// The thread handles the library exports: start, time-join, interrupt, join.
void tour_threads() {
  using namespace std::chrono_literals;
  using zorvic::posix_time::ptime;
  zorvic::thread sleeper([] {
    for (;;) zorvic::thread::sleep(ptime::now() + 5ms);
  });
  const bool ended = sleeper.timed_join(ptime::now() + 30ms);
  std::cout << "thread: timed_join after 30 ms -> " << (ended ? "ended" : "still running");
  sleeper.interrupt();  // its sleep throws thread_interrupted, which ends it quietly
  sleeper.join();
  std::cout << "; interrupted in its sleep and joined\n";

  zorvic::thread worker(
      [](int a, int b) { std::cout << "thread: " << a << " * " << b << " = " << a * b << '\n'; }, 6, 7);
  worker.join();

  std::promise<zorvic::thread*> handle;
  zorvic::thread self_joiner([&handle] {
    try {
      handle.get_future().get()->join();
    } catch (const zorvic::thread_resource_error& e) {
      std::cout << "thread: joining itself -> " << e.what() << '\n';
    }
  });
  handle.set_value(&self_joiner);
  self_joiner.join();
}

transfer_t add_one_first(transfer_t t) {
  ++*static_cast<int*>(t.data);  // runs on the doubler's stack, before it resumes
  return t;
}

}  // namespace

void tour_context() {
  using zorvic::context::stack_traits;
  std::cout << "stack traits: page " << stack_traits::page_size() << " B, default "
            << stack_traits::default_size() << " B, minimum " << stack_traits::minimum_size()
            << " B, maximum " << stack_traits::maximum_size() << " B, unbounded "
            << (stack_traits::is_unbounded() ? "yes" : "no") << '\n';

  const std::size_t size = stack_traits::default_size();
  std::unique_ptr<unsigned char[]> stack(new unsigned char[size]);
  fcontext_t ctx = make_fcontext(stack.get() + size, size, &doubler);
  std::cout << "fresh context at "
            << static_cast<unsigned>(stack.get() + size - static_cast<unsigned char*>(ctx))
            << " bytes below the stack top\n";
  for (int i = 1; i <= 3; ++i) {
    int value = i;
    transfer_t t = jump_fcontext(ctx, &value);
    ctx = t.origin;
    std::cout << "jump with " << i << " -> " << *static_cast<int*>(t.data) << '\n';
  }
  int value = 10;
  transfer_t t = ontop_fcontext(ctx, &value, &add_one_first);
  std::cout << "on top with 10 (add one, then double) -> " << *static_cast<int*>(t.data) << '\n';
  // The doubler stays suspended; its stack is simply freed (it owns nothing).

  tour_threads();
}
