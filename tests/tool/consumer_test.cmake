# Installs the build into a fresh prefix, then builds and runs the consumer
# program against it: with find_package(KivoSDK) in a C-only project, and with
# pkg-config and the C compiler driver, as are the installed examples. The
# programs run from the prefix as they are, without LD_LIBRARY_PATH.
# -D: BUILD_DIR, WORK_DIR, CONSUMER_DIR, C_COMPILER, CXX_COMPILER, SANITIZER_FLAGS
# (a list, may be empty).
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(expected include/kivosdk/KivoSDK.h include/kivosdk/kivosim.h include/kivosdk/kivo_platform.h
                 share/kivosdk/KivoSDK.def share/kivosdk/examples/motion.c bin/kivo)
  if(NOT EXISTS ${prefix}/${expected})
    message(FATAL_ERROR "not installed: ${expected}")
  endif()
endforeach()
file(GLOB_RECURSE package_config ${prefix}/*/KivoSDKConfig.cmake)
file(GLOB_RECURSE pc_files ${prefix}/*/kivosdk.pc)
if(NOT package_config OR NOT pc_files)
  message(FATAL_ERROR "no CMake package or pkg-config file installed")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
get_filename_component(lib_dir ${pc_dir} DIRECTORY)

# The installed tool finds its library next to it.
run(${prefix}/bin/kivo --version)
if(NOT run_output MATCHES "Kivo SDK")
  message(FATAL_ERROR "installed kivo --version printed: ${run_output}")
endif()

set(flags "${SANITIZER_FLAGS}")
string(REPLACE ";" " " flag_text "${flags}")

# 1. CMake package.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${flag_text}" "-DCMAKE_EXE_LINKER_FLAGS=${flag_text}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/consumer)
message(STATUS "CMake package: ${run_output}")

# 2. pkg-config, with the plain C compiler driver: the consumer and every
# installed example.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
unset(ENV{LD_LIBRARY_PATH})
run(${PKG_CONFIG} --cflags --libs kivosdk kivosim)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
file(GLOB examples ${prefix}/share/kivosdk/examples/*.c)
foreach(program ${CONSUMER_DIR}/consumer.c ${examples})
  get_filename_component(name ${program} NAME_WE)
  run(${C_COMPILER} ${program} ${pc_flags} ${flags} -o ${WORK_DIR}/pc-${name})
  # Programs written for the controller itself run on a served one, under the installed kivo.
  if(name STREQUAL "controller_motion")
    run(${prefix}/bin/kivo run --module 6546 -- ${WORK_DIR}/pc-${name})
  elseif(name STREQUAL "controller_analog")
    run(${prefix}/bin/kivo run --module 6253a -- ${WORK_DIR}/pc-${name})
  else()
    run(${WORK_DIR}/pc-${name})
  endif()
  message(STATUS "pkg-config, ${name}: ${run_output}")
endforeach()
