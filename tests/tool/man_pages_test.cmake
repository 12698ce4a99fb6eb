# Installs the build into a fresh prefix and reads, with man as a user would,
# the manual page of kivo, of each command that `kivo --help` lists, and
# kivo-scenario(5). Each command's page has its options, those of its own
# commands (kivo move line ...), its examples, exit status and see-also, and
# describes KIVO_SIM where the command reads it.
# The index that mandb makes of them, as the README says, lets
# `man -k kivo` (apropos) find every page.
# -D: BUILD_DIR, KIVO, MAN, MANDB, WORK_DIR.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
set(man_path ${WORK_DIR}/prefix/share/man)
set(ENV{MANPAGER} cat)
set(ENV{MANWIDTH} 100)

# The page as man shows it, in `shown`; stops the test when it shows no
# section NAME or lacks one of the sections given.
function(read_page section page)
  set(file ${man_path}/man${section}/${page}.${section})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "no manual page installed for ${page}(${section})")
  endif()
  run(${MAN} -M ${man_path} ${section} ${page})
  # Words that man broke at the end of a line, whole again.
  string(REGEX REPLACE "(‐|-)\n +" "" run_output "${run_output}")
  foreach(heading IN LISTS ARGN)
    if(NOT run_output MATCHES "\n${heading}\n")
      message(FATAL_ERROR "man ${section} ${page} has no section ${heading}:\n${run_output}")
    endif()
  endforeach()
  set(shown "${run_output}" PARENT_SCOPE)
endfunction()

function(expect_in page pattern what)
  if(NOT shown MATCHES "${pattern}")
    message(FATAL_ERROR "man ${page} ${what}:\n${shown}")
  endif()
endfunction()

# Commands of a --help text, in `listed`.
function(listed_commands help)
  string(REGEX MATCH "Subcommands:\n.*" commands "${help}")
  string(REGEX MATCHALL "\n  [a-z]+ " names "${commands}")
  list(TRANSFORM names STRIP)
  set(listed ${names} PARENT_SCOPE)
endfunction()

run(${KIVO} --help)
listed_commands("${run_output}")
set(commands ${listed})
list(LENGTH commands count)
if(count LESS 2)
  message(FATAL_ERROR "kivo --help lists no commands:\n${run_output}")
endif()

read_page(1 kivo SYNOPSIS ENVIRONMENT EXAMPLES "SEE ALSO")
foreach(variable KIVO_SIM KIVO_HTTP_TOKEN KIVOSDK_LIBRARY_PATH)
  expect_in(kivo "\n       ${variable}\n" "does not describe ${variable}")
endforeach()
foreach(command IN LISTS commands)
  expect_in(kivo "kivo-${command}\\(1\\)" "does not name kivo-${command}(1)")
endforeach()
foreach(command IN LISTS commands)
  set(page kivo-${command})
  read_page(1 ${page} SYNOPSIS "EXIT STATUS" EXAMPLES "SEE ALSO")
  expect_in(${page} "Example: kivo" "shows no example of --help")
  expect_in(${page} "kivo-scenario\\(5\\)" "does not name kivo-scenario(5)")
  run(${KIVO} ${command} --help)
  set(help "${run_output}")
  # Every option of the command, and of each of its commands, is on the page.
  listed_commands("${help}")
  set(helps "${help}")
  foreach(inner IN LISTS listed)
    run(${KIVO} ${command} ${inner} --help)
    list(APPEND helps "${run_output}")
    string(TOUPPER "KIVO ${command} ${inner}" heading)
    expect_in(${page} "\n${heading}\n" "has no section for kivo ${command} ${inner}")
  endforeach()
  foreach(text IN LISTS helps)
    string(REGEX MATCHALL "\n  (-[a-z],)?--[a-z][a-z-]*" options "${text}")
    foreach(option IN LISTS options)
      string(REGEX REPLACE "^\n  (-[a-z],)?" "" option "${option}")
      expect_in(${page} "${option}" "leaves out ${option}")
    endforeach()
  endforeach()
  if(help MATCHES "--connect")
    expect_in(${page} "\nENVIRONMENT\n.*KIVO_SIM" "takes --connect but does not describe KIVO_SIM")
  endif()
endforeach()

read_page(5 kivo-scenario DESCRIPTION "SEE ALSO")
foreach(key "\\[start\\]" "\\[\\[change\\]\\]" at_ms duration_ms frequency_hz "when = \\{ signal")
  expect_in(kivo-scenario "${key}" "does not describe ${key}")
endforeach()
run(${MANDB} -q ${man_path})
get_filename_component(man_bin ${MAN} DIRECTORY)
run(${man_bin}/apropos -M ${man_path} kivo)
foreach(page kivo ${commands})
  if(NOT run_output MATCHES "(^|\n)${page} \\(1\\)")
    message(FATAL_ERROR "man -k kivo does not find ${page}(1) after mandb:\n${run_output}")
  endif()
endforeach()
if(NOT run_output MATCHES "\nkivo-scenario \\(5\\)")
  message(FATAL_ERROR "man -k kivo does not find kivo-scenario(5) after mandb:\n${run_output}")
endif()
message(STATUS "manual pages: kivo ${commands} and kivo-scenario(5)")
