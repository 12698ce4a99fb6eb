# Manual pages for kivo and each of its commands, made with help2man from the
# tool's own help text, so the pages say what `kivo COMMAND --help` says, with
# the sections of INCLUDES/common.h2m and INCLUDES/COMMAND.h2m (kivo.h2m
# for kivo itself) added. A command with commands of its own (kivo move
# line, circle, arc) gets a section for each, with its synopsis and options.
# Run as: cmake -DKIVO=... -DHELP2MAN=... -DOUT=... -DINCLUDES=... -DVERSION=... -P man_pages.cmake
execute_process(COMMAND ${KIVO} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "kivo --help failed")
endif()
string(REGEX REPLACE "\n.*" "" summary "${help}")
string(REGEX REPLACE "^kivo: *" "" summary "${summary}")

file(REMOVE_RECURSE ${OUT}/man1 ${OUT}/work)
file(MAKE_DIRECTORY ${OUT}/man1 ${OUT}/work)

# The commands that a --help text lists: "name;description;name;description...".
function(listed_commands help out)
  string(REGEX MATCH "Subcommands:\n.*" commands "${help}")
  string(REGEX REPLACE "^Subcommands:\n" "" commands "${commands}")
  string(REPLACE "\n" ";" lines "${commands}")
  set(listed)
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([a-z]+) +(.*)$")
      list(APPEND listed ${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${out} "${listed}" PARENT_SCOPE)
endfunction()

# help2man names a page after the program it runs: a wrapper kivo-move-line
# runs `kivo move line`. The page goes to `output`.
function(run_help2man words description output)
  string(REPLACE ";" "-" name "kivo;${words}")
  string(REPLACE ";" " " arguments "${words}")
  set(program ${OUT}/work/${name})
  file(WRITE ${program} "#!/bin/sh\nexec \"${KIVO}\" ${arguments} \"$@\"\n")
  file(CHMOD ${program} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  if(NOT words)
    set(program ${KIVO})
  endif()
  set(includes)
  foreach(include IN LISTS ARGN)
    list(APPEND includes --include=${include})
  endforeach()
  execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION}
                          --section=1 --source=KivoSDK --name=${description} ${includes}
                          --output=${output} ${program}
                  RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "help2man ${name}: ${error}")
  endif()
endfunction()

# make_page(COMMAND DESCRIPTION): kivo-COMMAND.1, or kivo.1 for "".
function(make_page command description)
  if(command)
    set(name kivo-${command})
    set(own ${INCLUDES}/${command}.h2m)
    set(see_also ".BR kivo (1),\n.BR kivo\\-scenario (5);\n")
  else()
    set(name kivo)
    set(own ${INCLUDES}/kivo.h2m)
    set(see_also ".BR kivo\\-scenario (5);\n")
  endif()
  # A command without a file of its own has no examples: the man page test says so.
  set(own_file)
  if(EXISTS ${own})
    set(own_file ${own})
  endif()
  string(APPEND see_also
    "docs/scenarios.md, docs/signals.md, docs/http.md and docs/guarantees.md in the KivoSDK sources\n")
  set(generated ${OUT}/work/${name}.h2m)
  set(tail ${OUT}/work/${name}-see-also.h2m)
  file(WRITE ${generated} "Made by man_pages.cmake.\n[DESCRIPTION]\n")
  # A section per command of the command: kivo move line, ...
  if(command)
    execute_process(COMMAND ${KIVO} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "kivo ${command} --help failed")
    endif()
    listed_commands("${help}" inner)
    while(inner)
      list(POP_FRONT inner sub sub_description)
      set(sub_page ${OUT}/work/kivo-${command}-${sub}.1)
      run_help2man("${command};${sub}" "${sub_description}" ${sub_page})
      file(READ ${sub_page} text)
      # From the synopsis on, the page's sections become subsections.
      string(REGEX REPLACE "^.*\n\\.SH SYNOPSIS\n" "" text "${text}")
      string(REPLACE "\n.SH DESCRIPTION\n" "\n.PP\n" text "${text}")
      string(REPLACE "\n.SH OPTIONS\n" "\n.SS \"Options:\"\n" text "${text}")
      file(APPEND ${generated} "[KIVO ${command} ${sub}]\n${text}\n")
    endwhile()
  endif()
  file(WRITE ${tail} "Made by man_pages.cmake.\n[SEE ALSO]\n${see_also}")
  # In this order: the commands' sections come first, right after the
  # options; a section that two files give is the text of both, in order.
  run_help2man("${command}" "${description}" ${OUT}/man1/${name}.1
    ${generated} ${INCLUDES}/common.h2m ${own_file} ${tail})
endfunction()

make_page("" "${summary}")
listed_commands("${help}" commands)
while(commands)
  list(POP_FRONT commands command description)
  make_page(${command} "${description}")
endwhile()
file(REMOVE_RECURSE ${OUT}/work)
