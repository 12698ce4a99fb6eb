# Manual pages in the build folder's man/: kivo(1) and kivo-COMMAND(1) made by
# help2man from the tool's own help text, with the sections of
# tools/kivo/man/*.h2m added (environment, exit status, examples, see also),
# and kivo-scenario(5) made by go-md2man from docs/scenarios.md.
# KIVO_MAN_SECTIONS lists the sections made, KIVO_MAN_TARGETS their targets.
set(KIVO_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(KIVO_MAN_SECTIONS)
set(KIVO_MAN_TARGETS)

if(TARGET kivo)
  kivo_require_tool(KIVO_HELP2MAN NAMES help2man PACKAGE help2man
    PURPOSE "the manual pages of kivo and its commands (and tool.manual_pages)")
  if(KIVO_HELP2MAN)
    set(man_includes ${PROJECT_SOURCE_DIR}/tools/kivo/man)
    file(GLOB man_include_files CONFIGURE_DEPENDS ${man_includes}/*.h2m)
    add_custom_command(OUTPUT ${KIVO_MAN_DIR}/man1.stamp
      COMMAND ${CMAKE_COMMAND} -DKIVO=$<TARGET_FILE:kivo> -DHELP2MAN=${KIVO_HELP2MAN}
              -DOUT=${KIVO_MAN_DIR} -DINCLUDES=${man_includes} -DVERSION=${PROJECT_VERSION}
              -P ${PROJECT_SOURCE_DIR}/cmake/man_pages.cmake
      COMMAND ${CMAKE_COMMAND} -E touch ${KIVO_MAN_DIR}/man1.stamp
      DEPENDS kivo ${PROJECT_SOURCE_DIR}/cmake/man_pages.cmake ${man_include_files}
      COMMENT "Manual pages of kivo")
    add_custom_target(kivo_man ALL DEPENDS ${KIVO_MAN_DIR}/man1.stamp)
    list(APPEND KIVO_MAN_SECTIONS 1)
    list(APPEND KIVO_MAN_TARGETS kivo_man)
  endif()
endif()

kivo_require_tool(KIVO_GO_MD2MAN NAMES go-md2man PACKAGE go-md2man
  PURPOSE "the manual page kivo-scenario(5) (and tool.manual_pages)")
if(KIVO_GO_MD2MAN)
  set(scenario_page ${KIVO_MAN_DIR}/man5/kivo-scenario.5)
  add_custom_command(OUTPUT ${scenario_page}
    COMMAND ${CMAKE_COMMAND} -DMD2MAN=${KIVO_GO_MD2MAN} -DSOURCE=${PROJECT_SOURCE_DIR}/docs/scenarios.md
            -DOUT=${scenario_page} -DNAME=kivo-scenario -DSECTION=5 -DVERSION=${PROJECT_VERSION}
            "-DSUMMARY=scenario files of the simulated controller"
            -P ${PROJECT_SOURCE_DIR}/cmake/markdown_man_page.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/scenarios.md ${PROJECT_SOURCE_DIR}/cmake/markdown_man_page.cmake
    COMMENT "Manual page kivo-scenario(5)")
  add_custom_target(kivo_scenario_man ALL DEPENDS ${scenario_page})
  list(APPEND KIVO_MAN_SECTIONS 5)
  list(APPEND KIVO_MAN_TARGETS kivo_scenario_man)
endif()
