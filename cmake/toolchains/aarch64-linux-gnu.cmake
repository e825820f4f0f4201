# Linux AArch64 (glibc, LP64) with the host's Clang and the Debian cross runtime: the arm64 C,
# GCC and C++ runtime packages (libc6-dev-arm64-cross, libgcc-12-dev-arm64-cross,
# libstdc++-12-dev-arm64-cross), the cross binutils, and libdw, libelf and MPFR from the arm64
# multiarch packages (libdw-dev:arm64, libmpfr-dev:arm64). The AArch64 GCC cannot be installed
# beside gcc-multilib, which the i386 build needs. Programs run under qemu-user through
# qemu-aarch64-run.sh.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZORVIC_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
foreach(lang C CXX ASM)
  set(CMAKE_${lang}_COMPILER_TARGET ${ZORVIC_CROSS_TRIPLE})
endforeach()
foreach(tool AR RANLIB NM OBJDUMP READELF STRIP OBJCOPY)
  string(TOLOWER ${tool} name)
  set(CMAKE_${tool} /usr/bin/${ZORVIC_CROSS_TRIPLE}-${name} CACHE FILEPATH "" FORCE)
endforeach()

# Libraries from the target's multiarch directory (/usr/lib/aarch64-linux-gnu), never the host's;
# pkg-config reads only the target's .pc files.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZORVIC_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZORVIC_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# binfmt_misc is not there to run a target program that starts another one, so GoogleTest's
# death tests fork without re-executing the test program.
set(ZORVIC_DEATH_TEST_STYLE fast)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/qemu-aarch64-run.sh")
