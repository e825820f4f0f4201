#!/usr/bin/env bash
# Runs a 64-bit Windows program of the build under wine64: the emulator of the windows64 preset.
#   WINEPREFIX   the 64-bit Wine prefix (default: build/windows64/wineprefix beside this tree)
#   WINEPATH     where the program's DLLs are (default: the folders of the compiler's runtime
#                DLLs, libstdc++-6, libgcc_s_seh-1 and libwinpthread-1; the collection's DLLs
#                lie beside the test programs)
# wine64 is called directly: /usr/bin/wine picks wine32 when both are installed. stdin is closed
# so that no program waits for a console. scripts/test.sh starts one wineserver for the whole run
# (see wine-run.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/../../build/windows64/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEPATH="${WINEPATH:-Z:\usr\lib\gcc\x86_64-w64-mingw32\12-posix;Z:\usr\x86_64-w64-mingw32\lib}"
unset DISPLAY
exec /usr/lib/wine/wine64 "$@" </dev/null
