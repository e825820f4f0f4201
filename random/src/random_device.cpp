// random_device: a provider opened by name; its failures are thrown with the provider's name.
#include "zorvic/random/random_device.hpp"

#include <exception>

#include "detail/provider.hpp"
#include "zorvic/system/system_error.hpp"
#include "zorvic/throw_exception.hpp"

namespace zorvic {
namespace random {
namespace {

const char* const default_provider = "Microsoft Base Cryptographic Provider v1.0";

}  // namespace

class random_device::impl {
 public:
  explicit impl(const std::string& name) : name_(name) {}
  ~impl() {
    if (provider_ != nullptr) detail::close_provider(provider_);
  }
  impl(const impl&) = delete;
  impl& operator=(const impl&) = delete;

  // Opens the provider named name_; throws "Could not acquire CSP context".
  void acquire() {
    int error = 0;
    provider_ = detail::open_provider(name_, &error);
    if (provider_ == nullptr) fail(error, "Could not acquire CSP context");
  }

  // Releases the provider; returns the error value of a failed release, else 0.
  int release() noexcept {
    detail::provider* p = provider_;
    provider_ = nullptr;
    return p == nullptr ? 0 : detail::close_provider(p);
  }

  unsigned int next() {
    unsigned int value;
    if (const int error = detail::read_provider(*provider_, &value)) fail(error, "error while reading");
    return value;
  }

  [[noreturn]] void fail(int value, const char* message) const {
    std::string text = "zorvic::random_device: ";
    text += message;
    text += " Cryptographic Service Provider ";
    text += name_;
    ZORVIC_THROW_EXCEPTION(system::system_error(value, system::system_category(), text));
  }

 private:
  std::string name_;
  detail::provider* provider_ = nullptr;
};

random_device::random_device() : random_device(default_provider) {}

namespace {

// Deletes the implementation object when it leaves scope, also by an exception. (A standard
// smart pointer would instantiate library templates on the private type, and some of those
// instantiations would be exported under the collection's names.)
template <class T>
class delete_guard {
 public:
  explicit delete_guard(T* p) noexcept : p_(p) {}
  ~delete_guard() { delete p_; }
  delete_guard(const delete_guard&) = delete;
  delete_guard& operator=(const delete_guard&) = delete;
  T* get() const noexcept { return p_; }
  T* release() noexcept {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_;
};

}  // namespace

random_device::random_device(const std::string& token) : pimpl_(nullptr) {
  delete_guard<impl> p(new impl(token));
  p.get()->acquire();
  pimpl_ = p.release();
}

random_device::~random_device() noexcept(false) {
  const delete_guard<impl> p(pimpl_);
  const int error = p.get()->release();
  if (error != 0 && std::uncaught_exceptions() == 0) p.get()->fail(error, "Could not release CSP context");
}

double random_device::entropy() const { return 10.0; }

unsigned int random_device::operator()() { return pimpl_->next(); }

}  // namespace random
}  // namespace zorvic
