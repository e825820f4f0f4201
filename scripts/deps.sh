#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need (when root and when
# something is missing). Sourced by the other scripts; ZORVIC_DEPS_M32=1 adds the i386 toolchain
# and libraries, ZORVIC_DEPS_WINDOWS=1 the mingw-w64 cross compiler and Wine (32-bit, with the
# preloader that high reservations need), ZORVIC_DEPS_AARCH64=1 qemu-user, the arm64 cross
# runtime (Clang compiles; the AArch64 GCC conflicts with g++-multilib) and the arm64 libdw and
# MPFR from the multiarch archive, ZORVIC_DEPS_WINDOWS64=1 the 64-bit mingw-w64 cross compiler
# and wine64.
set -euo pipefail

zorvic_packages=(
  cmake ninja-build g++ clang lld pkg-config binutils git
  clang-format       # the format check of .ci/run (scripts/format.sh)
  clang-14 libclang-rt-14-dev  # the fuzz targets (scripts/fuzz.sh): libFuzzer, the sanitizers' runtimes
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libdw-dev          # stack traces: symbol, file and line lookup
  elfutils libxml2   # stack-trace tests: eu-addr2line is the reference, over libxml2 among others
  libmpfr-dev        # math tests: correctly rounded reference values
  libsigc++-3.0-dev  # signals benchmark peer
  libjemalloc-dev libmimalloc-dev libgoogle-perftools-dev  # allocator benchmark peers (tcmalloc)
  python3-matplotlib  # the allocator benchmark's pictures (bench/malloc_plot.py)
  python3 libpython3.11-testsuite xz-utils zstd  # programs run on libzorvic_malloc (malloc_programs.sh)
)
zorvic_m32_packages=(g++-multilib libdw-dev:i386 libelf-dev:i386 zlib1g-dev:i386 liblzma-dev:i386
                     libbz2-dev:i386 libzstd-dev:i386 libmpfr-dev:i386 libgmp-dev:i386)

zorvic_windows_packages=(g++-mingw-w64-i686-posix wine wine32:i386 wine32-preloader:i386)
zorvic_windows64_packages=(g++-mingw-w64-x86-64-posix wine wine64)

zorvic_aarch64_packages=(qemu-user libc6-dev-arm64-cross libgcc-12-dev-arm64-cross
                         libstdc++-12-dev-arm64-cross binutils-aarch64-linux-gnu
                         libdw-dev:arm64 libmpfr-dev:arm64)

zorvic_missing() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]:-}"
}

zorvic_install_deps() {
  local want=("${zorvic_packages[@]}")
  if [ "${ZORVIC_DEPS_M32:-0}" = 1 ]; then
    want+=("${zorvic_m32_packages[@]}")
  fi
  if [ "${ZORVIC_DEPS_WINDOWS:-0}" = 1 ]; then
    want+=("${zorvic_windows_packages[@]}")
  fi
  if [ "${ZORVIC_DEPS_AARCH64:-0}" = 1 ]; then
    want+=("${zorvic_aarch64_packages[@]}")
  fi
  if [ "${ZORVIC_DEPS_WINDOWS64:-0}" = 1 ]; then
    want+=("${zorvic_windows64_packages[@]}")
  fi
  local missing
  missing=$(zorvic_missing "${want[@]}")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages (install them as root): $missing" >&2
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ "${ZORVIC_DEPS_M32:-0}${ZORVIC_DEPS_WINDOWS:-0}" != 00 ] &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  if [ "${ZORVIC_DEPS_AARCH64:-0}" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
  fi
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
}

zorvic_install_deps
