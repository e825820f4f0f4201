/*
 * Checks the basic contract of the error codes: a category is known by the address of its one
 * object, codes and conditions compare by category and value, and a code meets a condition through
 * its category's mapping. The imposter category, which bears the generic one's name, shows that
 * names play no part in this. A probe library built on its own supplies the category addresses as
 * another module sees them. Further tests cover the cleared state and the conversion to the std
 * types.
 */
#include "zorvic/system/error_code.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

// Defined in the probe library and declared here by hand. With C linkage the linker does not check
// the types, so a changed signature there must be repeated here.
extern "C" const void* zorvic_probe_generic_category();
extern "C" const void* zorvic_probe_system_category();

namespace {

using zorvic::system::error_category;
using zorvic::system::error_code;
using zorvic::system::error_condition;
using zorvic::system::generic_category;
using zorvic::system::system_category;

// A category of another "library", named like the generic one.
class imposter_category : public error_category {
 public:
  const char* name() const noexcept override { return "generic"; }
  std::string message(int ev) const override { return "imposter " + std::to_string(ev); }
};

TEST(categories, are_one_object_per_process_across_libraries) {
  EXPECT_EQ(&generic_category(), &generic_category());
  EXPECT_EQ(&generic_category(), zorvic_probe_generic_category());
  EXPECT_EQ(&system_category(), zorvic_probe_system_category());
  EXPECT_NE(&generic_category(), &system_category());
  EXPECT_STREQ(generic_category().name(), "generic");
  EXPECT_STREQ(system_category().name(), "system");
}

TEST(categories, first_use_from_many_threads_yields_one_object) {
  std::vector<std::thread> threads;
  std::vector<const error_category*> seen(8);
  // Each thread writes only its own slot of a vector that already has its full size, so no lock is
  // needed; the joins come before the slots are read.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = &generic_category(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, &generic_category());
}

TEST(error_condition, equality_is_category_identity_then_value) {
  imposter_category imposter;
  EXPECT_EQ(error_condition(5, generic_category()), error_condition(5, generic_category()));
  EXPECT_NE(error_condition(5, generic_category()), error_condition(5, imposter));
  EXPECT_NE(error_condition(5, generic_category()), error_condition(6, generic_category()));
}

TEST(generic_category, maps_every_value_to_itself) {
  for (int ev : {0, 1, -1, -1000, 22, 9930, 123456}) {
    SCOPED_TRACE(ev);
    EXPECT_EQ(generic_category().default_error_condition(ev), error_condition(ev, generic_category()));
  }
}

TEST(generic_category, message_is_strerror) {
  EXPECT_EQ(generic_category().message(ENOENT), std::strerror(ENOENT));
}

TEST(error_category, base_equivalent_requires_the_same_object) {
  imposter_category imposter;
  const error_code foreign(5, imposter);
  EXPECT_FALSE(generic_category().equivalent(foreign, 5));
  EXPECT_TRUE(imposter.equivalent(foreign, 5));
  EXPECT_FALSE(imposter.equivalent(foreign, 6));
  // equivalent(int, condition) goes through default_error_condition.
  EXPECT_TRUE(imposter.equivalent(7, error_condition(7, imposter)));
  // The values agree at 7, but the imposter's mapping keeps its own category, so the generic
  // condition does not match.
  EXPECT_FALSE(imposter.equivalent(7, error_condition(7, generic_category())));
}

TEST(error_code, default_is_cleared_success_of_the_system_category) {
  error_code ec;
  EXPECT_EQ(ec.value(), 0);
  EXPECT_EQ(&ec.category(), &system_category());
  EXPECT_FALSE(ec);
  ec.assign(EINVAL, generic_category());
  EXPECT_TRUE(ec);
  EXPECT_EQ(ec.message(), generic_category().message(EINVAL));
  ec.clear();
  EXPECT_EQ(ec, error_code());
}

TEST(error_code, compares_with_conditions_and_errc) {
  const error_code sys(ENOENT, system_category());
  // ENOENT is 2 on POSIX and Windows alike, and the Windows table maps 2 to 2, so this holds on
  // both.
  EXPECT_EQ(sys, error_condition(ENOENT, generic_category()));
  EXPECT_EQ(sys, std::errc::no_such_file_or_directory);
  EXPECT_NE(sys, std::errc::permission_denied);
  // Two codes compare directly, without the mapping, so the same number in another category is a
  // different code.
  EXPECT_NE(sys, error_code(ENOENT, generic_category()));
  EXPECT_TRUE(error_code(1, generic_category()) < error_code(2, generic_category()));
}

// The system category's number for a denied access: errno on POSIX, ERROR_ACCESS_DENIED on Windows.
#if defined(_WIN32)
constexpr int access_denied = 5;
#else
constexpr int access_denied = EACCES;
#endif

TEST(error_code, converts_to_std_error_code) {
  const std::error_code g = error_code(EINVAL, generic_category());
  EXPECT_EQ(&g.category(), &std::generic_category());
  EXPECT_EQ(g.value(), EINVAL);
  // The value crosses over unchanged and std::system_category() does the mapping to
  // permission_denied, so the number must be the platform's own.
  const std::error_code s = error_code(access_denied, system_category());
  EXPECT_EQ(&s.category(), &std::system_category());
  EXPECT_EQ(s, std::errc::permission_denied);

  imposter_category imposter;
  const std::error_code other = error_code(3, imposter);
  EXPECT_STREQ(other.category().name(), "generic");
  EXPECT_EQ(other.message(), "imposter 3");
  // Both categories are named "generic"; only the address tells them apart.
  EXPECT_NE(&other.category(), &std::generic_category());
  const std::error_condition cond = other.default_error_condition();
  EXPECT_EQ(&cond.category(), &other.category());
  EXPECT_EQ(other, cond);
}

}  // namespace
