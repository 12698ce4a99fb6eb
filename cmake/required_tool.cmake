# A program that a check needs, found at configure time. Where the
# environment variable CI is set (to anything but "", "0" or "false") a
# missing program stops the configure step: CI never loses a check because a
# machine lacks a package. Elsewhere the check is left out, and the configure
# step says which one and what to install.
#
#   kivo_require_tool(VAR NAMES name... PACKAGE debian-package PURPOSE "what needs it"
#                     [PATHS dir...] [NO_DEFAULT_PATH])
#
# VAR is the cache variable of find_program: -DVAR=/path chooses the program
# (a path that names no file counts as missing). Afterwards VAR is the program's
# path, or false when it is missing outside CI.

set(KIVO_IN_CI OFF)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "0"
   AND NOT "$ENV{CI}" STREQUAL "false")
  set(KIVO_IN_CI ON)
endif()

function(kivo_require_tool var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_DEFAULT_PATH" "PACKAGE;PURPOSE" "NAMES;PATHS")
  if(NOT arg_NAMES OR NOT arg_PACKAGE OR NOT arg_PURPOSE)
    message(FATAL_ERROR "kivo_require_tool(${var}): NAMES, PACKAGE and PURPOSE are needed")
  endif()
  set(find_options)
  if(arg_PATHS)
    list(APPEND find_options PATHS ${arg_PATHS})
  endif()
  if(arg_NO_DEFAULT_PATH)
    list(APPEND find_options NO_DEFAULT_PATH)
  endif()
  find_program(${var} NAMES ${arg_NAMES} ${find_options})
  list(GET arg_NAMES 0 name)
  if(${var} AND EXISTS "${${var}}" AND NOT IS_DIRECTORY "${${var}}")
    return()
  endif()
  if(${var})
    set(where " (${var}=${${var}} names no program)")
  else()
    set(where "")
  endif()
  if(KIVO_IN_CI)
    message(FATAL_ERROR "${name} not found${where}, needed by ${arg_PURPOSE}. CI runs every "
      "check: install the Debian package ${arg_PACKAGE} (scripts/setup does), or point ${var} at it.")
  endif()
  message(STATUS "skipping ${arg_PURPOSE}: ${name} not found${where} (install ${arg_PACKAGE})")
  set(${var} "" PARENT_SCOPE)
endfunction()
