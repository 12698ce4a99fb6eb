# Renders the plots of the tour's motion section in headless Chromium, as a
# person opens them, and keeps the screenshots as test artifacts.
# -D: KIVO, CHROMIUM, WORK_DIR, ARTIFACTS.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR} ${ARTIFACTS})
execute_process(COMMAND ${KIVO} tour --section motion --out ${WORK_DIR}/plots
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kivo tour failed (${status}):\n${out}\n${err}")
endif()

# Chromium refuses to start as root without its sandbox turned off.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(sandbox "")
if(uid STREQUAL "0")
  set(sandbox --no-sandbox)
endif()

foreach(plot line circle arc)
  set(png ${ARTIFACTS}/tour-${plot}.png)
  file(REMOVE ${png})
  execute_process(COMMAND ${CHROMIUM} --headless --disable-gpu --disable-quic --no-first-run
                          --disable-background-networking --disable-component-update --disable-sync
                          ${sandbox} --user-data-dir=${WORK_DIR}/profile --hide-scrollbars
                          --window-size=760,1290 --screenshot=${png} file://${WORK_DIR}/plots/${plot}.svg
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 120)
  if(NOT EXISTS ${png})
    message(FATAL_ERROR "no screenshot of ${plot}.svg (${status}):\n${err}")
  endif()
  file(SIZE ${png} size)
  # A blank page compresses to a few kilobytes; a plot with its axes and text does not.
  if(size LESS 20000)
    message(FATAL_ERROR "the screenshot of ${plot}.svg is nearly empty (${size} bytes)")
  endif()
endforeach()
message(STATUS "screenshots in ${ARTIFACTS}")
