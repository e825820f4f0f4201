// Windows: CryptoAPI providers, found by enumeration and acquired by name.
#include <windows.h>
// windows.h first: wincrypt.h needs its types.
#include <wincrypt.h>

#include <cstring>
#include <new>

#include "detail/provider.hpp"

namespace zorvic {
namespace random {
namespace detail {

struct provider {
  HCRYPTPROV handle = 0;
};

namespace {

// The type of the provider named `name`: the installed providers are enumerated until one has
// exactly this name or none is left. When none matches the type is 0, which no provider has, so
// that acquiring by the name fails: the CryptoAPI itself finds names without regard to case and
// takes an empty name for the default provider, and the type of some other provider would let it
// open one that was not asked for exactly.
DWORD provider_type(const std::string& name) noexcept {
  for (DWORD index = 0;; ++index) {
    char found[80];
    DWORD size = sizeof found;
    DWORD type = 0;
    if (::CryptEnumProvidersA(index, nullptr, 0, &type, found, &size)) {
      if (name == found) return type;
    } else if (::GetLastError() == ERROR_NO_MORE_ITEMS) {
      return 0;
    }
    // Any other failure (a name longer than the buffer, for one) skips that provider.
  }
}

}  // namespace

provider* open_provider(const std::string& name, int* error) {
  const DWORD type = provider_type(name);
  HCRYPTPROV handle = 0;
  if (!::CryptAcquireContextA(&handle, nullptr, name.c_str(), type, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    *error = static_cast<int>(::GetLastError());
    return nullptr;
  }
  provider* p = new (std::nothrow) provider;
  if (p == nullptr) {
    ::CryptReleaseContext(handle, 0);
    throw std::bad_alloc();
  }
  p->handle = handle;
  return p;
}

int read_provider(provider& p, unsigned int* value) noexcept {
  BYTE bytes[sizeof *value];
  if (!::CryptGenRandom(p.handle, sizeof bytes, bytes)) return static_cast<int>(::GetLastError());
  std::memcpy(value, bytes, sizeof bytes);
  return 0;
}

int close_provider(provider* p) noexcept {
  const BOOL released = ::CryptReleaseContext(p->handle, 0);
  const int error = released ? 0 : static_cast<int>(::GetLastError());
  delete p;
  return error;
}

}  // namespace detail
}  // namespace random
}  // namespace zorvic
