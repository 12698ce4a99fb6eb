# Runs each test program of a cross build under its emulator and requires it to
# list at least one test. An emulator that cannot run the target's programs (a
# 64-bit-only wine given a 32-bit program prints nothing and exits 0) leaves
# test discovery with no test of that program, and the run would pass without
# having tested anything.
# -D: EMULATOR (a |-separated command), PROGRAMS (|-separated paths).
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" programs "${PROGRAMS}")
if(NOT programs)
  message(FATAL_ERROR "no test program given")
endif()
set(silent "")
foreach(program IN LISTS programs)
  get_filename_component(name ${program} NAME)
  execute_process(COMMAND ${emulator} ${program} --gtest_list_tests
    OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
  # gtest lists each suite's tests indented under its name.
  string(REGEX MATCHALL "(^|\n)  [^ \r\n]" tests "${listed}")
  list(LENGTH tests count)
  message(STATUS "${name}: ${count} tests")
  if(NOT status EQUAL 0 OR count EQUAL 0)
    list(APPEND silent "${name} (status ${status}, ${count} tests listed)${errors}")
  endif()
endforeach()
if(silent)
  list(JOIN silent "\n  " silent)
  message(FATAL_ERROR "test programs that listed no test under `${emulator}`:\n  ${silent}")
endif()
