# 64-bit Windows with mingw-w64 (LLP64: long is 32 bits, size_t, pointers and time_t 64), the
# posix thread model as for 32-bit Windows. Programs run under wine64 through wine64-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ZORVIC_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORVIC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVIC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVIC_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_COMPILER ${ZORVIC_MINGW_TRIPLE}-gcc-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${ZORVIC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks for the target's packages only: the host's (MPFR) would be found otherwise,
# also when the build re-runs CMake outside the preset's environment.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${ZORVIC_MINGW_TRIPLE}/lib/pkgconfig")

# Wine 8's dbghelp reads DWARF 4, not 5. RtlCaptureStackBackTrace walks the unwind tables on x64,
# but frame pointers keep the frames of the 32-bit build (and the debuggers' fallbacks) alike.
set(CMAKE_C_FLAGS_INIT "-gdwarf-4 -fno-omit-frame-pointer")
set(CMAKE_CXX_FLAGS_INIT "-gdwarf-4 -fno-omit-frame-pointer")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine64-run.sh")
