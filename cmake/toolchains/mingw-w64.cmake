# Windows with Debian's mingw-w64 (the POSIX-threads variant, for std::thread
# and std::mutex), for the target that KIVO_TARGET_TRIPLE names. Programs and
# DLLs link the compiler's runtime statically, so they need no DLL of it
# beside them under wine or Windows.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${KIVO_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIVO_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KIVO_TARGET_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${KIVO_TARGET_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${KIVO_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# printf and friends as C99 gives them (%zu, %lld), not the old msvcrt's.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 ${KIVO_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 ${KIVO_TARGET_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
