# A manual page made from a Markdown page of docs/ with go-md2man: the page's
# own title gives way to the manual's title line and NAME section, the text
# before its first section is the DESCRIPTION, its
# sections (##) become the manual's sections, in capitals, and its
# subsections (###) the manual's subsections.
# Run as: cmake -DMD2MAN=... -DSOURCE=... -DOUT=... -DNAME=... -DSECTION=...
#         -DVERSION=... -DSUMMARY=... -P markdown_man_page.cmake
file(READ ${SOURCE} text)
# The first line is the page's title.
string(REGEX REPLACE "^# [^\n]*\n" "" text "${text}")
# One list item per line: semicolons and brackets (which would join items)
# stand in for themselves as control characters until the page is written.
string(ASCII 1 semicolon)
string(ASCII 2 open)
string(ASCII 3 close)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "[" "${open}" text "${text}")
string(REPLACE "]" "${close}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(page "${NAME} ${SECTION} \"\" \"KivoSDK ${VERSION}\"\n")
string(REGEX REPLACE "[^\n]" "=" underline "${page}")
string(APPEND page "${underline}\n\n# NAME\n${NAME} - ${SUMMARY}\n\n# DESCRIPTION\n")
set(in_code OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^```")
    if(in_code)
      set(in_code OFF)
    else()
      set(in_code ON)
    endif()
  elseif(NOT in_code AND line MATCHES "^## (.*)$")
    string(TOUPPER "${CMAKE_MATCH_1}" heading)
    set(line "# ${heading}")
  elseif(NOT in_code AND line MATCHES "^### (.*)$")
    set(line "## ${CMAKE_MATCH_1}")
  endif()
  string(APPEND page "${line}\n")
endforeach()
string(REPLACE "${semicolon}" ";" page "${page}")
string(REPLACE "${open}" "[" page "${page}")
string(REPLACE "${close}" "]" page "${page}")
get_filename_component(folder ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(WRITE ${OUT}.md "${page}")
execute_process(COMMAND ${MD2MAN} -in ${OUT}.md -out ${OUT} RESULT_VARIABLE failed ERROR_VARIABLE error)
file(REMOVE ${OUT}.md)
if(failed)
  message(FATAL_ERROR "go-md2man ${SOURCE}: ${error}")
endif()
