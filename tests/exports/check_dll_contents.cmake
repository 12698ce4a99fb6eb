# What a DLL of the build (KivoSDK.dll, kivosim_connect.dll) holds besides its
# exports: no debug section (a release DLL ships without them, its debug link
# names the separate file), and imports from Windows' own DLLs only, so that it
# loads with nothing beside it.
# -D: LIBRARY, OBJDUMP, STRIPPED (whether debug sections must be gone),
# SYSTEM_DLLS (|-separated names it may import from, any case).
execute_process(COMMAND ${OBJDUMP} -h -p ${LIBRARY}
  OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()

string(REGEX MATCHALL "\n +[0-9]+ (\\.[A-Za-z0-9_.$]+)" sections "${dump}")
list(TRANSFORM sections REPLACE "^\n +[0-9]+ " "")
message(STATUS "sections: ${sections}")
if(STRIPPED)
  list(FILTER sections INCLUDE REGEX "^\\.(z?debug|stab)")
  if(sections)
    message(FATAL_ERROR "debug sections in ${LIBRARY}: ${sections}")
  endif()
  if(NOT dump MATCHES "\n +[0-9]+ \\.gnu_debuglink ")
    message(FATAL_ERROR "${LIBRARY} has no debug link to its debug file")
  endif()
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
string(TOLOWER "${SYSTEM_DLLS}" allowed)
string(REPLACE "|" ";" allowed "${allowed}")
message(STATUS "imports from: ${imports}")
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" name)
  list(FIND allowed "${name}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} imports from ${dll}, not one of Windows' own DLLs")
  endif()
endforeach()
