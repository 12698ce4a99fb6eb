# 32-bit Windows (i686) with Debian's mingw-w64. Floating point in the SSE2
# unit: each float and double operation rounds to IEEE single or double
# precision, as the controller's ARM unit does; the x87 unit would keep excess
# precision in its 80-bit registers and give other results.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KIVO_TARGET_TRIPLE i686-w64-mingw32)
set(KIVO_TARGET_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
