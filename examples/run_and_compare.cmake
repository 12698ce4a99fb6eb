# Runs one example program (through the cross build's emulator, if any) and
# compares what it printed with the expected text, line endings aside: the
# same program prints the same results on every target.
# -D: PROGRAM, EXPECTED, EMULATOR (a |-separated command, may be empty).
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${PROGRAM}
  OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${status})\n${printed}${errors}")
endif()
file(READ ${EXPECTED} expected)
string(REPLACE "\r\n" "\n" printed "${printed}")
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} printed\n${printed}\nexpected\n${expected}")
endif()
