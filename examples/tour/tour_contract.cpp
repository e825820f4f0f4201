// Contract checking: replaceable failure handlers, the checking guard, assertion failures and
// old values, through the small front end.
#include <iostream>
#include <stdexcept>
#include <vector>

#include "zorvic/contract.hpp"

namespace {

namespace ex = zorvic::contract::exception_;

// Prints the failure being handled instead of ending the process.
void report(const char* kind) {
  // Rethrows the exception in flight, so a handler may call this only while one is being handled;
  // with none, a bare throw ends the process.
  try {
    throw;
  } catch (const std::exception& e) {
    std::cout << "  " << kind << " failed: " << e.what() << '\n';
  }
}

void push(std::vector<int>& v, int x) {
  // Declared before c, so it is destroyed after c: the lambdas held there capture it by reference,
  // and the postcondition reads *old_size.
  zorvic::contract::old_ptr<std::size_t> old_size;
  zorvic::contract::check c = zorvic::contract::function()
                                  .precondition([&] { ZORVIC_CONTRACT_EXPECT(x >= 0); })
                                  .old([&] { old_size = ZORVIC_CONTRACT_OLDOF(v.size()); })
                                  .postcondition([&] { ZORVIC_CONTRACT_EXPECT(v.size() == *old_size + 1); });
  v.push_back(x);
  // With 7 the size grows by two, from n to n + 2, while the postcondition expects n + 1.
  if (x == 7) v.push_back(x);  // a bug the postcondition catches
}

}  // namespace

void tour_contract() {
  // The defaults print a report and terminate; the tour keeps going instead.
  const auto saved_check = ex::get_check_failure_locked();
  const auto saved_pre = ex::get_pre_failure_locked();
  const auto saved_post = ex::get_post_failure_locked();
  // Each replacement returns normally, which is what lets the tour go on after a failure.
  ex::set_check_failure_locked([] { report("check"); });
  ex::set_pre_failure_locked([](zorvic::contract::from) { report("precondition"); });
  ex::set_post_failure_locked([](zorvic::contract::from) { report("postcondition"); });

  std::vector<int> v;
  std::cout << "push(v, 1):\n";
  push(v, 1);
  std::cout << "push(v, -1):\n";
  push(v, -1);
  std::cout << "push(v, 7):\n";
  push(v, 7);
  std::cout << "ZORVIC_CONTRACT_ASSERT(v.size() == 1):\n";
  // Fails: push(v, 1) and push(v, 7) alone have put three elements in v.
  ZORVIC_CONTRACT_ASSERT(v.size() == 1);

  std::cout << "checking::already() outside a check: " << std::boolalpha
            << zorvic::contract::detail::checking::already() << '\n';
  {
    // The guard marks a check as running until the end of this block.
    zorvic::contract::detail::checking guard;
    std::cout << "inside a guard: " << zorvic::contract::detail::checking::already() << '\n';
  }

  zorvic::contract::old_value copy(std::string("before"));
  const zorvic::contract::old_pointer shared = zorvic::contract::make_old(copy);
  std::cout << "old value \"" << *shared.get<std::string>() << "\" shared by " << copy.use_count()
            << " holders\n";
  try {
    throw zorvic::contract::bad_virtual_result_cast("int", "std::string");
  } catch (const std::bad_cast& e) {
    std::cout << "bad_virtual_result_cast: " << e.what() << '\n';
  }

  // Code that runs after the tour gets back the handlers read at the start, not the printing ones.
  ex::set_check_failure_locked(saved_check);
  ex::set_pre_failure_locked(saved_pre);
  ex::set_post_failure_locked(saved_post);
}
