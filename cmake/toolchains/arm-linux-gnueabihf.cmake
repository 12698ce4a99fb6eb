# 32-bit ARM Linux (hard-float ABI) with Debian's cross compiler: the
# controller's data model (32-bit pointers and long) and floating-point unit.
# Programs run under qemu-arm with the target's libraries from the cross
# toolchain's sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KIVO_TARGET_TRIPLE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER ${KIVO_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KIVO_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${KIVO_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${KIVO_TARGET_TRIPLE})
