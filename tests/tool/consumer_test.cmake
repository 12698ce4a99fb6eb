# Installs the build into a fresh prefix, then builds and runs the consumer
# project against it twice: with find_package(KivoSDK) and with pkg-config.
# -D: BUILD_DIR, WORK_DIR, CONSUMER_DIR, C_COMPILER, CXX_COMPILER, SANITIZER_FLAGS (a list, may be empty).
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${shown}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(expected include/kivosdk/KivoSDK.h include/kivosdk/kivosim.h include/kivosdk/kivo_platform.h
                 share/kivosdk/KivoSDK.def bin/kivo)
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

# 2. pkg-config, with the plain C compiler driver.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(${PKG_CONFIG} --cflags --libs kivosdk kivosim)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(${C_COMPILER} ${CONSUMER_DIR}/consumer.c ${pc_flags} ${flags} -o ${WORK_DIR}/consumer-pc)
set(ENV{LD_LIBRARY_PATH} ${lib_dir})
run(${WORK_DIR}/consumer-pc)
message(STATUS "pkg-config: ${run_output}")
