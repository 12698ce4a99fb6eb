# Windows programs of a cross build run under wine: headless (no display, no
# debug channels), in a prefix of the build folder's own, which is set up once
# when the build folder is first built.
# Without wine the tests of the build are left out (KIVO_CANNOT_RUN_TESTS).
kivo_require_tool(KIVO_WINE NAMES wine PACKAGE wine PURPOSE "the tests of the Windows build")
kivo_require_tool(KIVO_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine PACKAGE wine64
  PURPOSE "the tests of the Windows build")
if(NOT KIVO_WINE OR NOT KIVO_WINESERVER)
  set(KIVO_CANNOT_RUN_TESTS ON)
  return()
endif()
set(KIVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(KIVO_WINE_ENVIRONMENT -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=${KIVO_WINEPREFIX} WINEDEBUG=-all)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${KIVO_WINE_ENVIRONMENT} ${KIVO_WINE})

add_custom_command(OUTPUT ${KIVO_WINEPREFIX}/system.reg
  COMMAND env ${KIVO_WINE_ENVIRONMENT} ${KIVO_WINE} wineboot --init
  COMMAND env ${KIVO_WINE_ENVIRONMENT} ${KIVO_WINESERVER} --wait
  COMMENT "Setting up the wine prefix"
  VERBATIM)
add_custom_target(kivo_wine_prefix ALL DEPENDS ${KIVO_WINEPREFIX}/system.reg)
