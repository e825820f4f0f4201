#!/usr/bin/env bash
# Runs a 64-bit Windows program of the build under wine64: the emulator of the windows64 preset.
#   WINEPREFIX   the 64-bit Wine prefix (default: build/windows64/wineprefix beside this tree)
# wine64 is called directly: /usr/bin/wine picks wine32 when both are installed. The runtime DLLs
# of the compiler (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) are found through WINEPATH; the
# collection's DLLs lie beside the test programs. stdin is closed so that no program waits for a
# console. scripts/test.sh starts one wineserver for the whole run (see wine-run.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/../../build/windows64/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEPATH='Z:\usr\lib\gcc\x86_64-w64-mingw32\12-posix;Z:\usr\x86_64-w64-mingw32\lib'
unset DISPLAY
exec /usr/lib/wine/wine64 "$@" </dev/null
