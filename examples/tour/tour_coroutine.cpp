// Coroutines: a generator on its own guarded stack, exceptions across the switch, unwinding of a
// suspended body, and the coroutine error category.
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "zorvic/coroutine/coroutine_error.hpp"
#include "zorvic/coroutine/generator.hpp"
#include "zorvic/coroutine/stack_traits.hpp"

namespace {

using zorvic::coroutines::generator;

// Its destructor prints, which makes it visible that a suspended body's locals are destroyed.
struct announcer {
  const char* name;
  ~announcer() { std::cout << "  (" << name << " destroyed inside the coroutine)\n"; }
};

}  // namespace

void tour_coroutine() {
  std::cout << "coroutine stacks: default " << zorvic::coroutines::stack_traits::default_size()
            << " B plus a guard page\n";

  generator<long> fibonacci([](generator<long>::sink& yield) {
    long a = 0, b = 1;
    for (;;) {
      yield(a);
      const long next = a + b;
      a = b;
      b = next;
    }
  });
  std::cout << "fibonacci:";
  // The generator already holds its first value, so get comes before the first advance. This
  // prints 0 to 89; the last increment still resumes the body, leaving 144 unread.
  for (int i = 0; i < 12; ++i, fibonacci()) std::cout << ' ' << fibonacci.get();
  std::cout << '\n';

  generator<std::string> words([](generator<std::string>::sink& yield) {
    yield("alpha");
    yield("beta");
    // Thrown when the loop asks for a word after "beta", so both words are printed before the
    // caller's catch runs.
    throw std::runtime_error("out of words");
  });
  try {
    for (const std::string& w : words) std::cout << "word: " << w << '\n';
  } catch (const std::runtime_error& e) {
    std::cout << "the body threw, the caller caught: " << e.what() << '\n';
  }
  try {
    words.get();
  } catch (const zorvic::coroutines::coroutine_error& e) {
    std::cout << "asking a finished generator: [" << e.code().category().name() << ':' << e.code().value()
              << "] " << e.code().message() << '\n';
  }

  generator<std::unique_ptr<int>> owned([](generator<std::unique_ptr<int>>::sink& yield) {
    for (int i = 1; i <= 3; ++i) yield(std::make_unique<int>(i * 100));  // rvalues: may be taken
  });
  std::cout << "taken out of the generator:";
  // The pointers are move-only, so take moves each one out before the next resume; the loop prints
  // 100, 200 and 300 and stops once the body has returned.
  for (; owned; owned()) std::cout << ' ' << *owned.take();
  std::cout << '\n';

  {
    generator<int> endless([](generator<int>::sink& yield) {
      announcer guard{"guard"};
      for (int i = 0;; ++i) yield(i);
    });
    // Moves from 0 to 1. The body never returns by itself, so the end of this block destroys it
    // while suspended in yield.
    endless();
    std::cout << "destroying a generator suspended at value " << endless.get() << ":\n";
  }
}
