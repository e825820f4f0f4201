// random_device: a named provider, read through a small buffer.
//
// Each object keeps a block of provider output and hands it out four bytes at a time, so that
// one system call serves many values. The block lives in memory that a forked child sees zeroed
// (its count then reads 0 and the child refills from the provider): parent and child never hand
// out the same values. Where such memory is not available the block is not used and every
// value is read from the provider on its own.
#include "zorvic/random/random_device.hpp"

#include <cerrno>
#include <cstring>
#include <exception>

#include "detail/os.hpp"
#include "zorvic/system/system_error.hpp"
#include "zorvic/throw_exception.hpp"

namespace zorvic {
namespace random {
namespace {

const char* const default_provider = "Microsoft Base Cryptographic Provider v1.0";

enum class provider_kind { kernel_random, urandom_device };

// The fixed table of provider names; a token is only ever compared with these.
struct provider {
  const char* name;
  provider_kind kind;
};
const provider providers[] = {
    {default_provider, provider_kind::kernel_random},
    {"/dev/urandom", provider_kind::urandom_device},
};

// Provider output kept for later values: bytes[size - available, size) are unused.
struct block {
  static constexpr std::size_t map_size = 4096;
  // getrandom(2) answers requests up to 256 bytes in full once the pool is seeded.
  static constexpr std::size_t size = 256;
  std::size_t available;
  unsigned char bytes[size];
};
static_assert(sizeof(block) <= block::map_size, "the block fits its mapping");

}  // namespace

class random_device::impl {
 public:
  explicit impl(const std::string& name) : name_(name) {}
  ~impl() { release(); }
  impl(const impl&) = delete;
  impl& operator=(const impl&) = delete;

  // Opens the provider named name_; throws "Could not acquire CSP context".
  void acquire() {
    const provider* found = nullptr;
    for (const provider& p : providers) {
      if (name_ == p.name) found = &p;
    }
    if (found == nullptr) fail(ENODEV, "Could not acquire CSP context");
    kind_ = found->kind;
    if (kind_ == provider_kind::kernel_random) {
      if (detail::os::current.probe_kernel_random() != 0) fail(errno, "Could not acquire CSP context");
    } else {
      fd_ = detail::os::current.open_urandom();
      if (fd_ < 0) fail(errno, "Could not acquire CSP context");
    }
    block_ = static_cast<block*>(detail::os::current.map_wipe_on_fork(block::map_size));
  }

  // Releases the mapping, then the provider; returns the errno of a failed release, else 0.
  int release() noexcept {
    if (block_ != nullptr) {
      detail::os::current.unmap(block_, block::map_size);
      block_ = nullptr;
    }
    if (fd_ >= 0) {
      const int fd = fd_;
      fd_ = -1;
      if (detail::os::current.close(fd) != 0) return errno;
    }
    return 0;
  }

  unsigned int next() {
    unsigned int value;
    if (block_ == nullptr) {
      fill(&value, sizeof value);
      return value;
    }
    if (block_->available < sizeof value) {
      fill(block_->bytes, block::size);
      block_->available = block::size;
    }
    std::memcpy(&value, block_->bytes + (block::size - block_->available), sizeof value);
    block_->available -= sizeof value;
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
  // Fills `size` bytes from the provider, retrying interrupted and short reads; throws
  // "error while reading".
  void fill(void* buffer, std::size_t size) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
      const long n = kind_ == provider_kind::kernel_random ? detail::os::current.kernel_random(p, size)
                                                           : detail::os::current.read(fd_, p, size);
      if (n < 0) {
        const int error = errno;
        if (error == EINTR) continue;
        fail(error, "error while reading");
      }
      if (n == 0) fail(EIO, "error while reading");  // the device ended
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  std::string name_;
  provider_kind kind_ = provider_kind::kernel_random;
  int fd_ = -1;
  block* block_ = nullptr;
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
