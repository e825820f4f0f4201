// The generic values of the socket-related and cancellation conditions in the Windows condition
// table. The Windows runtime of this build (mingw-w64's) has its own errno numbers for them
// (EWOULDBLOCK is 140, and std::errc uses them), so the table follows the runtime: an error code
// of WSAEWOULDBLOCK then equals std::errc::operation_would_block. Where the runtime had no such
// numbers the collection's own 9901..9941 would stand in; the table's lookup is also built on
// Linux for its pure test, and there (where EWOULDBLOCK is EAGAIN) the own numbers are used.
#ifndef ZORVIC_SYSTEM_SRC_DETAIL_WIN32_SOCKET_ERRNO_HPP
#define ZORVIC_SYSTEM_SRC_DETAIL_WIN32_SOCKET_ERRNO_HPP

#include <cerrno>

#include "zorvic/config.hpp"

namespace zorvic {
namespace system {
namespace detail {
namespace socket_errno {

#if defined(ZORVIC_OS_WINDOWS)
#  define ZORVIC_SOCKET_ERRNO(name, own) name
#else
#  define ZORVIC_SOCKET_ERRNO(name, own) own
#endif

constexpr int eafnosupport = ZORVIC_SOCKET_ERRNO(EAFNOSUPPORT, 9901);
constexpr int eaddrinuse = ZORVIC_SOCKET_ERRNO(EADDRINUSE, 9902);
constexpr int eaddrnotavail = ZORVIC_SOCKET_ERRNO(EADDRNOTAVAIL, 9903);
constexpr int eisconn = ZORVIC_SOCKET_ERRNO(EISCONN, 9904);
constexpr int econnaborted = ZORVIC_SOCKET_ERRNO(ECONNABORTED, 9906);
constexpr int ealready = ZORVIC_SOCKET_ERRNO(EALREADY, 9907);
constexpr int econnrefused = ZORVIC_SOCKET_ERRNO(ECONNREFUSED, 9908);
constexpr int econnreset = ZORVIC_SOCKET_ERRNO(ECONNRESET, 9909);
constexpr int edestaddrreq = ZORVIC_SOCKET_ERRNO(EDESTADDRREQ, 9910);
constexpr int ehostunreach = ZORVIC_SOCKET_ERRNO(EHOSTUNREACH, 9911);
constexpr int emsgsize = ZORVIC_SOCKET_ERRNO(EMSGSIZE, 9913);
constexpr int enetdown = ZORVIC_SOCKET_ERRNO(ENETDOWN, 9914);
constexpr int enetreset = ZORVIC_SOCKET_ERRNO(ENETRESET, 9915);
constexpr int enetunreach = ZORVIC_SOCKET_ERRNO(ENETUNREACH, 9916);
constexpr int enobufs = ZORVIC_SOCKET_ERRNO(ENOBUFS, 9917);
constexpr int enoprotoopt = ZORVIC_SOCKET_ERRNO(ENOPROTOOPT, 9921);
constexpr int enotsock = ZORVIC_SOCKET_ERRNO(ENOTSOCK, 9923);
constexpr int enotconn = ZORVIC_SOCKET_ERRNO(ENOTCONN, 9925);
constexpr int ecanceled = ZORVIC_SOCKET_ERRNO(ECANCELED, 9927);
constexpr int einprogress = ZORVIC_SOCKET_ERRNO(EINPROGRESS, 9928);
constexpr int eopnotsupp = ZORVIC_SOCKET_ERRNO(EOPNOTSUPP, 9929);
constexpr int ewouldblock = ZORVIC_SOCKET_ERRNO(EWOULDBLOCK, 9930);
constexpr int eprotonosupport = ZORVIC_SOCKET_ERRNO(EPROTONOSUPPORT, 9933);
constexpr int etimedout = ZORVIC_SOCKET_ERRNO(ETIMEDOUT, 9938);
constexpr int eprototype = ZORVIC_SOCKET_ERRNO(EPROTOTYPE, 9941);

#undef ZORVIC_SOCKET_ERRNO

}  // namespace socket_errno
}  // namespace detail
}  // namespace system
}  // namespace zorvic

#endif  // ZORVIC_SYSTEM_SRC_DETAIL_WIN32_SOCKET_ERRNO_HPP
