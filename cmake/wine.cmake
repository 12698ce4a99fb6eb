# Windows programs of a cross build run under wine: headless (no display, no
# debug channels), in a prefix of the build folder's own, which is set up once
# when the build folder is first built.
find_program(KIVO_WINE wine REQUIRED)
find_program(KIVO_WINESERVER NAMES wineserver wineserver64
  PATHS /usr/lib/wine REQUIRED)
set(KIVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(KIVO_WINE_ENVIRONMENT -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=${KIVO_WINEPREFIX} WINEDEBUG=-all)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${KIVO_WINE_ENVIRONMENT} ${KIVO_WINE})

add_custom_command(OUTPUT ${KIVO_WINEPREFIX}/system.reg
  COMMAND env ${KIVO_WINE_ENVIRONMENT} ${KIVO_WINE} wineboot --init
  COMMAND env ${KIVO_WINE_ENVIRONMENT} ${KIVO_WINESERVER} --wait
  COMMENT "Setting up the wine prefix"
  VERBATIM)
add_custom_target(kivo_wine_prefix ALL DEPENDS ${KIVO_WINEPREFIX}/system.reg)
