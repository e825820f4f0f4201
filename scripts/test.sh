#!/usr/bin/env bash
# Builds everything (release and -gd twins) and runs every test.
# scripts/test.sh <preset> runs another preset's build and tests (m32, asan, tsan, clang, windows,
# aarch64, windows64).
# windows and windows64 cross-compile with mingw-w64 and run the tests under Wine (wine64 for
# windows64, called directly, in a 64-bit prefix), with one wineserver kept for the whole run
# (without it every test start costs seconds). aarch64 cross-compiles with Clang for Linux
# AArch64 and runs the tests under qemu-aarch64.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
if [ "$preset" = m32 ]; then export ZORVIC_DEPS_M32=1; fi
if [ "$preset" = windows ]; then export ZORVIC_DEPS_WINDOWS=1; fi
if [ "$preset" = aarch64 ]; then export ZORVIC_DEPS_AARCH64=1; fi
if [ "$preset" = windows64 ]; then export ZORVIC_DEPS_WINDOWS64=1; fi
source scripts/deps.sh
jobs=${JOBS:-$(nproc)}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
wine=""
if [ "$preset" = windows ]; then wine=wine winearch=win32; fi
if [ "$preset" = windows64 ]; then wine=/usr/lib/wine/wine64 winearch=win64; fi
if [ -n "$wine" ]; then
  export WINEPREFIX="$PWD/build/$preset/wineprefix" WINEDEBUG=-all WINEARCH=$winearch
  unset DISPLAY
  mkdir -p "$WINEPREFIX"
  wineserver -k >/dev/null 2>&1 || true  # a server left over from an earlier run of this prefix
  wineserver -p
  trap 'wineserver -k || true' EXIT
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
fi
ctest --preset "$preset" -j "$jobs"
