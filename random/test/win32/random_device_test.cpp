// random_device on Windows: CryptoAPI providers by name, through the public interface.
#include <windows.h>
// windows.h first: wincrypt.h needs its types.
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "handle_census.hpp"
#include "random_values.hpp"
#include "zorvic/random/random_device.hpp"
#include "zorvic/system/system_error.hpp"

const char* const random_test::other_provider = "Microsoft Enhanced Cryptographic Provider v1.0";

namespace {

using random_test::expect_random_values;
using zorvic::random::random_device;
using zorvic::system::system_error;

std::vector<std::string> installed_providers() {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD size = sizeof name, type = 0;
    if (!::CryptEnumProvidersA(i, nullptr, 0, &type, name, &size)) {
      if (::GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;
    }
    names.emplace_back(name);
  }
  return names;
}

TEST(random_device, installed_rsa_providers_are_accepted_by_name) {
  const std::vector<std::string> installed = installed_providers();
  ASSERT_FALSE(installed.empty());
  for (const char* name :
       {"Microsoft Base Cryptographic Provider v1.0", "Microsoft Enhanced Cryptographic Provider v1.0",
        "Microsoft Strong Cryptographic Provider"}) {
    SCOPED_TRACE(name);
    if (std::find(installed.begin(), installed.end(), name) == installed.end()) continue;
    random_device rd(name);
    expect_random_values(rd);
  }
}

TEST(random_device, names_not_installed_exactly_are_refused) {
  const std::string tokens[] = {
      "",  // the CryptoAPI's own name for the default provider
      "default",
      "microsoft base cryptographic provider v1.0",  // the CryptoAPI finds this one
      "Microsoft Base Cryptographic Provider v1.0 ",
      "Microsoft Base Cryptographic Provider",
      std::string(100, 'M'),  // longer than the enumeration's 80-character buffer
  };
  for (const std::string& token : tokens) random_test::expect_refused(token, NTE_BAD_PROV_TYPE);
}

TEST(random_device, releases_every_provider_it_acquires) {
  // The first acquisition loads the provider's DLLs, the first enumeration opens registry keys
  // that stay cached: both happen before the census.
  { random_device warm_up; }
  try {
    random_device refused("nope");
  } catch (const system_error&) {
  }
  const zorvic_test::handle_census before = zorvic_test::handle_census::take();
  for (int i = 0; i < 50; ++i) {
    random_device rd;
    (void)rd();
    try {
      random_device refused("nope");
    } catch (const system_error&) {
    }
  }
  EXPECT_TRUE(zorvic_test::handle_census::take() == before);
}

}  // namespace
