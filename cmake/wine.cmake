# Windows programs of a cross build run under wine: headless (no display, no
# debug channels), in a prefix of the build folder's own, which is set up once
# when the build folder is first built. A 32-bit build runs under wine's
# 32-bit loader in a 32-bit prefix; a 64-bit build under the 64-bit loader.
# (The 64-bit loader given a 32-bit program prints nothing and exits 0: the
# suite's start check, tests/windows/, catches a run that started nothing.)
# Without wine the tests of the build are left out (KIVO_CANNOT_RUN_TESTS).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KIVO_WINE_LOADER wine)
  set(KIVO_WINEARCH win32)
  set(KIVO_WINE_PACKAGE wine32:i386)
else()
  set(KIVO_WINE_LOADER wine64)
  set(KIVO_WINEARCH win64)
  set(KIVO_WINE_PACKAGE wine64)
endif()
# Debian keeps the loaders themselves in /usr/lib/wine (its bin/wine picks one).
kivo_require_tool(KIVO_WINE NAMES ${KIVO_WINE_LOADER} PATHS /usr/lib/wine NO_DEFAULT_PATH
  PACKAGE ${KIVO_WINE_PACKAGE} PURPOSE "the tests of the Windows build")
kivo_require_tool(KIVO_WINESERVER NAMES wineserver wineserver64 wineserver32 PATHS /usr/lib/wine NO_DEFAULT_PATH
  PACKAGE wine PURPOSE "the tests of the Windows build")
if(NOT KIVO_WINE OR NOT KIVO_WINESERVER)
  set(KIVO_CANNOT_RUN_TESTS ON)
  return()
endif()
set(KIVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(KIVO_WINE_ENVIRONMENT -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=${KIVO_WINEPREFIX}
  WINEARCH=${KIVO_WINEARCH} WINEDEBUG=-all)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${KIVO_WINE_ENVIRONMENT} ${KIVO_WINE})

# The output is a stamp beside the prefix, made once the prefix is complete:
# when these commands change (another loader), CMake removes the output, and
# were that the prefix's system.reg, wine would start the next programs in a
# prefix with an empty registry. The next build makes the prefix anew.
set(KIVO_WINEPREFIX_STAMP ${CMAKE_BINARY_DIR}/wineprefix.stamp)
add_custom_command(OUTPUT ${KIVO_WINEPREFIX_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KIVO_WINEPREFIX}
  COMMAND env ${KIVO_WINE_ENVIRONMENT} ${KIVO_WINE} wineboot --init
  COMMAND env ${KIVO_WINE_ENVIRONMENT} ${KIVO_WINESERVER} --wait
  COMMAND ${CMAKE_COMMAND} -E touch ${KIVO_WINEPREFIX_STAMP}
  COMMENT "Setting up the wine prefix"
  VERBATIM)
add_custom_target(kivo_wine_prefix ALL DEPENDS ${KIVO_WINEPREFIX_STAMP})
