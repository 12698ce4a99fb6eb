# The program without coredll.dll: every request refused, and the notice that
# no controller is there said once on the standard error and once on the debug
# output (which wine shows in its seh channel as OutputDebugStringA "...").
# -D: PROGRAM, EMULATOR (a |-separated command that shows that channel).
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${PROGRAM}
  OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0 OR NOT printed MATCHES "every request refused")
  message(FATAL_ERROR "${PROGRAM} failed (${status})\n${printed}${errors}")
endif()
# The notice has a semicolon, which would split CMake's list of matches.
string(REPLACE ";" "<semicolon>" errors "${errors}")
set(notice "KivoSDK: no controller: coredll.dll \\(KernelIoControl\\) not found, every request is refused<semicolon> set KIVO_SIM=tcp://HOST:PORT to reach a simulated controller served by `kivo serve --tcp`, through kivosim_connect.dll beside KivoSDK.dll")
string(REGEX MATCHALL "(^|\n)${notice}" on_stderr "${errors}")
string(REGEX MATCHALL "OutputDebugStringA \"${notice}\\\\n\"" on_debug_output "${errors}")
list(LENGTH on_stderr stderr_count)
list(LENGTH on_debug_output debug_count)
if(NOT stderr_count EQUAL 1 OR NOT debug_count EQUAL 1)
  message(FATAL_ERROR "the notice came ${stderr_count} times on the standard error and "
    "${debug_count} times on the debug output, wanted once each:\n${errors}")
endif()
