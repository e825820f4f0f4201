// A user's program on zorvic_contract: a function with pre- and postconditions and old values,
// its handlers replaced so that failures throw instead of ending the process.
#include <cstring>
#include <stdexcept>
#include <vector>

#include "expect.h"
#include "zorvic/contract.hpp"

namespace zct = zorvic::contract;

namespace {

void push(std::vector<int>& v, int x) {
  zct::old_ptr<std::size_t> old_size;
  zct::check c = zct::function()
                     .precondition([&] { ZORVIC_CONTRACT_EXPECT(x >= 0); })
                     .old([&] { old_size = ZORVIC_CONTRACT_OLDOF(v.size()); })
                     .postcondition([&] { ZORVIC_CONTRACT_EXPECT(v.size() == *old_size + 1); });
  v.push_back(x);
  if (x == 7) v.push_back(x);  // a bug the postcondition catches
}

}  // namespace

int main() {
  zct::exception_::set_pre_failure_locked([](zct::from) { throw; });
  int post_failures = 0;
  static int* post_count = &post_failures;
  zct::exception_::set_post_failure_locked([](zct::from) { ++*post_count; });

  std::vector<int> v;
  push(v, 1);
  EXPECT(v.size() == 1);

  bool refused = false;
  try {
    push(v, -1);
  } catch (const zct::assertion_failure& e) {
    refused = std::strcmp(e.code(), "x >= 0") == 0 && e.line() > 0;
  }
  EXPECT(refused);
  EXPECT(v.size() == 1);

  push(v, 7);
  EXPECT(post_failures == 1);
  EXPECT(!zct::detail::checking::already());
  return expect_status();
}
