# Windows x86_64 with Debian's mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KIVO_TARGET_TRIPLE x86_64-w64-mingw32)
set(KIVO_TARGET_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
