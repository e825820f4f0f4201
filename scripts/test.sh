#!/usr/bin/env bash
# Builds everything (release and -gd twins) and runs every test.
# scripts/test.sh <preset> runs another preset's build and tests (m32, asan, tsan, clang).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
if [ "$preset" = m32 ]; then export ZORVIC_DEPS_M32=1; fi
source scripts/deps.sh
jobs=${JOBS:-$(nproc)}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
