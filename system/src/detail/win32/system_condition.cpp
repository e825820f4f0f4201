// Windows: the condition table of the system category. Windows error numbers (GetLastError, and
// the Windows Sockets numbers from 10000 up) map many-to-one onto generic values; generic values
// below 100 are the Windows runtime's errno numbers, and so are those of the socket and
// cancellation conditions (socket_errno.hpp). Every number not listed, negative ones included,
// stays a system value.
#include <algorithm>
#include <iterator>

#include "detail/system_condition.hpp"
#include "detail/win32/socket_errno.hpp"

namespace zorvic {
namespace system {
namespace detail {
namespace {

namespace se = socket_errno;

struct entry {
  int windows;
  int generic;
};

// Sorted by Windows number for the binary search.
constexpr entry table[] = {
    {0, 0},                        // ERROR_SUCCESS -> success
    {1, 40},                       // ERROR_INVALID_FUNCTION -> ENOSYS
    {2, 2},                        // ERROR_FILE_NOT_FOUND -> ENOENT
    {3, 2},                        // ERROR_PATH_NOT_FOUND -> ENOENT
    {4, 24},                       // ERROR_TOO_MANY_OPEN_FILES -> EMFILE
    {5, 13},                       // ERROR_ACCESS_DENIED -> EACCES
    {6, 22},                       // ERROR_INVALID_HANDLE -> EINVAL
    {8, 12},                       // ERROR_NOT_ENOUGH_MEMORY -> ENOMEM
    {12, 13},                      // ERROR_INVALID_ACCESS -> EACCES
    {14, 12},                      // ERROR_OUTOFMEMORY -> ENOMEM
    {15, 19},                      // ERROR_INVALID_DRIVE -> ENODEV
    {16, 13},                      // ERROR_CURRENT_DIRECTORY -> EACCES
    {17, 18},                      // ERROR_NOT_SAME_DEVICE -> EXDEV
    {19, 13},                      // ERROR_WRITE_PROTECT -> EACCES
    {20, 19},                      // ERROR_BAD_UNIT -> ENODEV
    {21, 11},                      // ERROR_NOT_READY -> EAGAIN
    {25, 5},                       // ERROR_SEEK -> EIO
    {29, 5},                       // ERROR_WRITE_FAULT -> EIO
    {30, 5},                       // ERROR_READ_FAULT -> EIO
    {32, 13},                      // ERROR_SHARING_VIOLATION -> EACCES
    {33, 39},                      // ERROR_LOCK_VIOLATION -> ENOLCK
    {39, 28},                      // ERROR_HANDLE_DISK_FULL -> ENOSPC
    {55, 19},                      // ERROR_DEV_NOT_EXIST -> ENODEV
    {80, 17},                      // ERROR_FILE_EXISTS -> EEXIST
    {82, 13},                      // ERROR_CANNOT_MAKE -> EACCES
    {110, 5},                      // ERROR_OPEN_FAILED -> EIO
    {111, 38},                     // ERROR_BUFFER_OVERFLOW -> ENAMETOOLONG
    {112, 28},                     // ERROR_DISK_FULL -> ENOSPC
    {123, 22},                     // ERROR_INVALID_NAME -> EINVAL
    {131, 22},                     // ERROR_NEGATIVE_SEEK -> EINVAL
    {142, 16},                     // ERROR_BUSY_DRIVE -> EBUSY
    {145, 41},                     // ERROR_DIR_NOT_EMPTY -> ENOTEMPTY
    {170, 16},                     // ERROR_BUSY -> EBUSY
    {183, 17},                     // ERROR_ALREADY_EXISTS -> EEXIST
    {212, 39},                     // ERROR_LOCKED -> ENOLCK
    {267, 22},                     // ERROR_DIRECTORY -> EINVAL
    {995, se::ecanceled},          // ERROR_OPERATION_ABORTED -> ECANCELED
    {998, 13},                     // ERROR_NOACCESS -> EACCES
    {1011, 5},                     // ERROR_CANTOPEN -> EIO
    {1012, 5},                     // ERROR_CANTREAD -> EIO
    {1013, 5},                     // ERROR_CANTWRITE -> EIO
    {1237, 11},                    // ERROR_RETRY -> EAGAIN
    {2401, 16},                    // ERROR_OPEN_FILES -> EBUSY
    {2404, 16},                    // ERROR_DEVICE_IN_USE -> EBUSY
    {10004, 4},                    // WSAEINTR -> EINTR
    {10009, 9},                    // WSAEBADF -> EBADF
    {10013, 13},                   // WSAEACCES -> EACCES
    {10014, 14},                   // WSAEFAULT -> EFAULT
    {10022, 22},                   // WSAEINVAL -> EINVAL
    {10024, 24},                   // WSAEMFILE -> EMFILE
    {10035, se::ewouldblock},      // WSAEWOULDBLOCK -> EWOULDBLOCK
    {10036, se::einprogress},      // WSAEINPROGRESS -> EINPROGRESS
    {10037, se::ealready},         // WSAEALREADY -> EALREADY
    {10038, se::enotsock},         // WSAENOTSOCK -> ENOTSOCK
    {10039, se::edestaddrreq},     // WSAEDESTADDRREQ -> EDESTADDRREQ
    {10040, se::emsgsize},         // WSAEMSGSIZE -> EMSGSIZE
    {10041, se::eprototype},       // WSAEPROTOTYPE -> EPROTOTYPE
    {10042, se::enoprotoopt},      // WSAENOPROTOOPT -> ENOPROTOOPT
    {10043, se::eprotonosupport},  // WSAEPROTONOSUPPORT -> EPROTONOSUPPORT
    {10045, se::eopnotsupp},       // WSAEOPNOTSUPP -> EOPNOTSUPP
    {10047, se::eafnosupport},     // WSAEAFNOSUPPORT -> EAFNOSUPPORT
    {10048, se::eaddrinuse},       // WSAEADDRINUSE -> EADDRINUSE
    {10049, se::eaddrnotavail},    // WSAEADDRNOTAVAIL -> EADDRNOTAVAIL
    {10050, se::enetdown},         // WSAENETDOWN -> ENETDOWN
    {10051, se::enetunreach},      // WSAENETUNREACH -> ENETUNREACH
    {10052, se::enetreset},        // WSAENETRESET -> ENETRESET
    {10053, se::econnaborted},     // WSAECONNABORTED -> ECONNABORTED
    {10054, se::econnreset},       // WSAECONNRESET -> ECONNRESET
    {10055, se::enobufs},          // WSAENOBUFS -> ENOBUFS
    {10056, se::eisconn},          // WSAEISCONN -> EISCONN
    {10057, se::enotconn},         // WSAENOTCONN -> ENOTCONN
    {10060, se::etimedout},        // WSAETIMEDOUT -> ETIMEDOUT
    {10061, se::econnrefused},     // WSAECONNREFUSED -> ECONNREFUSED
    {10063, 38},                   // WSAENAMETOOLONG -> ENAMETOOLONG
    {10065, se::ehostunreach},     // WSAEHOSTUNREACH -> EHOSTUNREACH
};

static_assert(std::size(table) == 75, "the table has one entry per listed Windows number");

}  // namespace

condition_mapping map_system_error(int ev) noexcept {
  const entry* e = std::lower_bound(std::begin(table), std::end(table), ev,
                                    [](const entry& a, int v) { return a.windows < v; });
  if (e != std::end(table) && e->windows == ev) return {true, e->generic};
  return {false, ev};
}

}  // namespace detail
}  // namespace system
}  // namespace zorvic
