# cmake -DLIBRARY=<.so> -DNM=<nm> -P check.cmake
# Fails when the library imports a glibc call of the 32-bit time interface: on i386 those are the
# plain names (clock_gettime@GLIBC_2.17), while the 64-bit interface imports __clock_gettime64 and
# its kin. A library that imports none of the names below is safe past 2038.
cmake_policy(SET CMP0057 NEW)
if(NOT NM)
  set(NM nm)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../symbols.cmake)
elf_symbols(imported "${LIBRARY}" --undefined-only)

# The calls that take or give a time_t, timespec, timeval, rusage or stat record.
set(time32_calls
  clock_gettime clock_getres clock_settime clock_nanosleep clock_adjtime nanosleep gettimeofday
  settimeofday time stime getrusage wait3 wait4 adjtime adjtimex ntp_gettime ntp_adjtime
  stat fstat lstat fstatat stat64 fstat64 lstat64 fstatat64 __xstat __fxstat __lxstat __fxstatat
  __xstat64 __fxstat64 __lxstat64 __fxstatat64 futimens utimensat utimes utime futimes
  lutimes futimesat localtime localtime_r gmtime gmtime_r mktime timegm timelocal ctime ctime_r
  difftime
  pthread_cond_timedwait pthread_cond_clockwait pthread_mutex_timedlock pthread_mutex_clocklock
  pthread_rwlock_timedrdlock pthread_rwlock_timedwrlock pthread_rwlock_clockrdlock
  pthread_rwlock_clockwrlock pthread_timedjoin_np pthread_clockjoin_np sem_timedwait sem_clockwait
  sigtimedwait select pselect ppoll recvmmsg timer_settime timer_gettime
  timerfd_settime timerfd_gettime setitimer getitimer sched_rr_get_interval mq_timedsend
  mq_timedreceive aio_suspend semtimedop thrd_sleep cnd_timedwait mtx_timedlock)

set(found "")
foreach(symbol IN LISTS imported)
  # "clock_gettime@GLIBC_2.17": the name without its version
  string(REGEX REPLACE "@.*$" "" name "${symbol}")
  if(name IN_LIST time32_calls)
    list(APPEND found "${name}")
  endif()
endforeach()
if(found)
  list(JOIN found ", " names)
  message(FATAL_ERROR "${LIBRARY} imports 32-bit time calls: ${names}")
endif()
