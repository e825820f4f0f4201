#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: the emulator of the windows preset.
#   WINEPREFIX   the Wine prefix (default: build/windows/wineprefix beside this tree)
#   WINEPATH     where the program's DLLs are (default: the folders of the compiler's runtime
#                DLLs, libstdc++-6, libgcc_s_dw2-1 and libwinpthread-1; the collection's DLLs
#                lie beside the test programs)
# stdin is closed so that no program waits for a console. Start `wineserver -p` once before many
# runs (scripts/test.sh does): each run then starts in about 30 ms instead of seconds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/../../build/windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win32
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEPATH="${WINEPATH:-Z:\usr\lib\gcc\i686-w64-mingw32\12-posix;Z:\usr\i686-w64-mingw32\lib}"
unset DISPLAY
exec wine "$@" </dev/null
