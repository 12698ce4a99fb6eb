# kivo_strip_debug(TARGET): a Windows DLL shipped without debug sections and
# symbol table, which Windows reads neither of (the statically linked runtime
# brings its debug sections): they go to TARGET_FILE.debug beside it, which a
# debugger finds by the DLL's debug link. A Debug build keeps them in the DLL.
function(kivo_strip_debug target)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
      $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
