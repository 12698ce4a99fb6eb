# Manual pages for kivo and each of its commands, made with help2man from the
# tool's own help text, so the pages say what `kivo COMMAND --help` says.
# Run as: cmake -DKIVO=... -DHELP2MAN=... -DOUT=... -DVERSION=... -P man_pages.cmake
execute_process(COMMAND ${KIVO} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "kivo --help failed")
endif()
string(REGEX REPLACE "\n.*" "" summary "${help}")
string(REGEX REPLACE "^kivo: *" "" summary "${summary}")
string(REGEX MATCH "Subcommands:\n.*" commands "${help}")
string(REGEX REPLACE "^Subcommands:\n" "" commands "${commands}")
string(REPLACE "\n" ";" lines "${commands}")

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/man1 ${OUT}/wrappers)

function(make_page program name description)
  execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION}
                          --section=1 --source=KivoSDK --name=${description}
                          --output=${OUT}/man1/${name}.1 ${program}
                  RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "help2man ${name}: ${error}")
  endif()
endfunction()

make_page(${KIVO} kivo "${summary}")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([a-z]+) +(.*)$")
    set(command ${CMAKE_MATCH_1})
    set(description "${CMAKE_MATCH_2}")
    # help2man names a page after the program it runs: kivo-COMMAND runs `kivo COMMAND`.
    set(wrapper ${OUT}/wrappers/kivo-${command})
    file(WRITE ${wrapper} "#!/bin/sh\nexec \"${KIVO}\" ${command} \"$@\"\n")
    file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
    make_page(${wrapper} kivo-${command} "${description}")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT}/wrappers)
