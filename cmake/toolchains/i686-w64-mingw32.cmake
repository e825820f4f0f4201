# 32-bit Windows with mingw-w64 (mingw-w64.cmake). Programs run under Wine through wine-run.sh.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZORVIC_MINGW_TRIPLE i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
