# 64-bit Windows with mingw-w64 (mingw-w64.cmake): LLP64, long has 32 bits, size_t, pointers and
# time_t 64. Programs run under wine64 through wine64-run.sh.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZORVIC_MINGW_TRIPLE x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine64-run.sh")
