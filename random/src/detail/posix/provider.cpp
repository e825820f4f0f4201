// Linux providers: a fixed table of names, each a kernel random source, read through a block.
//
// Each provider keeps a block of output and hands it out four bytes at a time, so that one
// system call serves many values. The block lives in memory that a forked child sees zeroed (its
// count then reads 0 and the child refills from the kernel): parent and child never hand out the
// same values. Where such memory is not available the block is not used and every value is read
// from the kernel on its own.
#include <cerrno>
#include <cstring>
#include <new>

#include "detail/posix/os.hpp"
#include "detail/provider.hpp"

namespace zorvic {
namespace random {
namespace detail {
namespace {

enum class provider_kind { kernel_random, urandom_device };

// The fixed table of provider names; a token is only ever compared with these.
struct provider_name {
  const char* name;
  provider_kind kind;
};
const provider_name provider_names[] = {
    {"Microsoft Base Cryptographic Provider v1.0", provider_kind::kernel_random},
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

struct provider {
  provider_kind kind = provider_kind::kernel_random;
  int fd = -1;
  block* buffer = nullptr;
};

namespace {

// Fills `size` bytes from the kernel, retrying interrupted and short reads; 0 or an errno value.
int fill(provider& p, void* buffer, std::size_t size) noexcept {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const long n = p.kind == provider_kind::kernel_random ? os::current.kernel_random(out, size)
                                                          : os::current.read(p.fd, out, size);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      return error;
    }
    if (n == 0) return EIO;  // the device ended
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

provider* open_provider(const std::string& name, int* error) {
  const provider_name* found = nullptr;
  for (const provider_name& p : provider_names) {
    if (name == p.name) found = &p;
  }
  if (found == nullptr) {
    *error = ENODEV;
    return nullptr;
  }
  provider* p = new provider;
  p->kind = found->kind;
  if (p->kind == provider_kind::kernel_random) {
    if (os::current.probe_kernel_random() != 0) {
      *error = errno;
      delete p;
      return nullptr;
    }
  } else {
    p->fd = os::current.open_urandom();
    if (p->fd < 0) {
      *error = errno;
      delete p;
      return nullptr;
    }
  }
  p->buffer = static_cast<block*>(os::current.map_wipe_on_fork(block::map_size));
  return p;
}

int read_provider(provider& p, unsigned int* value) noexcept {
  if (p.buffer == nullptr) return fill(p, value, sizeof *value);
  if (p.buffer->available < sizeof *value) {
    if (const int error = fill(p, p.buffer->bytes, block::size)) return error;
    p.buffer->available = block::size;
  }
  std::memcpy(value, p.buffer->bytes + (block::size - p.buffer->available), sizeof *value);
  p.buffer->available -= sizeof *value;
  return 0;
}

int close_provider(provider* p) noexcept {
  if (p->buffer != nullptr) os::current.unmap(p->buffer, block::map_size);
  int error = 0;
  if (p->fd >= 0 && os::current.close(p->fd) != 0) error = errno;
  delete p;
  return error;
}

}  // namespace detail
}  // namespace random
}  // namespace zorvic
