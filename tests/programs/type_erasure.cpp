// A user's program on zorvic_type_erasure: functions registered by type lists and looked up,
// the first registration staying, and the refusal of an unknown key.
#include <cstring>

#include "expect.h"
#include "zorvic/type_erasure/register_binding.hpp"

namespace zte = zorvic::type_erasure;

namespace {

struct addable {};  // a concept tag: the key's first type

int add(int a, int b) { return a + b; }
int subtract(int a, int b) { return a - b; }
double add_doubles(double a, double b) { return a + b; }

}  // namespace

int main() {
  zte::register_function<addable, int>(&add);
  zte::register_function<addable, int>(&subtract);  // the first registration stays
  zte::register_function<addable, double>(&add_doubles);
  EXPECT((zte::lookup_function<int(int, int), addable, int>() == &add));
  EXPECT((zte::lookup_function<int(int, int), addable, int>()(2, 3) == 5));
  EXPECT((zte::lookup_function<double(double, double), addable, double>()(0.5, 0.25) == 0.75));

  bool refused = false;
  try {
    zte::lookup_function<long(int, int), addable, int>();  // another signature: another key
  } catch (const zte::bad_any_cast& e) {
    refused = std::strcmp(e.what(), "bad cast") == 0;
  }
  EXPECT(refused);
  return expect_status();
}
