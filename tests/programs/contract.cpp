// A user's program on zorvic_contract: a function with pre- and postconditions and old values,
// its handlers replaced so that failures throw instead of ending the process.
#include <cstring>
#include <stdexcept>
#include <vector>

#include "expect.h"
#include "zorvic/contract.hpp"

namespace zct = zorvic::contract;

namespace {

// Removes and returns the last element; a bug leaves the element in place when it is 7.
int take_last(std::vector<int>& v) {
  zct::old_ptr<std::size_t> size_before;
  zct::check c = zct::function()
                     .precondition([&] { ZORVIC_CONTRACT_EXPECT(!v.empty()); })
                     .old([&] { size_before = ZORVIC_CONTRACT_OLDOF(v.size()); })
                     .postcondition([&] { ZORVIC_CONTRACT_EXPECT(v.size() + 1 == *size_before); });
  const int last = v.back();
  if (last != 7) v.pop_back();
  return last;
}

}  // namespace

int main() {
  zct::exception_::set_pre_failure_locked([](zct::from) { throw; });
  int post_failures = 0;
  static int* post_count = &post_failures;
  zct::exception_::set_post_failure_locked([](zct::from) { ++*post_count; });

  std::vector<int> v{7, 1};
  EXPECT(take_last(v) == 1);
  EXPECT(v.size() == 1 && post_failures == 0);
  EXPECT(take_last(v) == 7);  // the bug: the postcondition's handler counts it
  EXPECT(post_failures == 1);

  std::vector<int> none;
  bool refused = false;
  try {
    take_last(none);
  } catch (const zct::assertion_failure& e) {
    refused = std::strcmp(e.code(), "!v.empty()") == 0 && e.line() > 0;
  }
  EXPECT(refused);
  EXPECT(!zct::detail::checking::already());
  return expect_status();
}
