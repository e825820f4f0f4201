# What the mingw-w64 toolchains of both word sizes share; i686-w64-mingw32.cmake and
# x86_64-w64-mingw32.cmake set CMAKE_SYSTEM_PROCESSOR and ZORVIC_MINGW_TRIPLE, then include it.
# The posix thread model: the win32 model of GCC 12 has no std::thread, std::mutex or
# std::shared_mutex.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ZORVIC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVIC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVIC_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_COMPILER ${ZORVIC_MINGW_TRIPLE}-gcc-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${ZORVIC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A package installed outside the sysroot (cmake --install ... --prefix P) is found with
# -DCMAKE_PREFIX_PATH=P: each such prefix is a root of its own, which the search does not move
# under the sysroot.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
# pkg-config looks in the target's tree only, also when the build reconfigures itself (which
# runs without the preset's environment): else the host's packages (MPFR) would be taken.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${ZORVIC_MINGW_TRIPLE}/lib/pkgconfig")

# Wine 8's dbghelp reads DWARF 4, not 5.
# Frame pointers everywhere: the stack capture (RtlCaptureStackBackTrace) follows their chain on
# i386, and one function without breaks the chain for all its callers (x86_64 walks the unwind
# tables, and keeps them for frames that debuggers and profilers walk alike).
set(CMAKE_C_FLAGS_INIT "-gdwarf-4 -fno-omit-frame-pointer")
set(CMAKE_CXX_FLAGS_INIT "-gdwarf-4 -fno-omit-frame-pointer")
