#!/usr/bin/env bash
# Runs an AArch64 program of the build under qemu-user: the emulator of the aarch64 preset.
# The target's loader is the multiarch one (/lib/ld-linux-aarch64.so.1, from libc6:arm64), which
# qemu finds by the program's interpreter path: no -L prefix (with -L /usr/aarch64-linux-gnu the
# cross loader picks the multiarch libc and the first program that starts a thread hangs).
# ZORVIC_EMULATOR tells the tests that they run under an emulator, for the few behaviours of
# the kernel that qemu-user does not reproduce (they skip with the reason printed).
set -euo pipefail
if [ ! -e /lib/ld-linux-aarch64.so.1 ]; then
  echo "qemu-aarch64-run.sh: /lib/ld-linux-aarch64.so.1 is missing (install libc6:arm64)" >&2
  exit 127
fi
export ZORVIC_EMULATOR=qemu-aarch64
exec qemu-aarch64 "$@"
