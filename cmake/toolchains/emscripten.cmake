# WebAssembly with Debian's emscripten: the library and the simulator for a
# page or for node. Programs run under node, the emulator of this build.
# Debian's package keeps a frozen cache of the system libraries: EM_CACHE must
# stay unset, or every build fails.
if(DEFINED ENV{EM_CACHE})
  message(FATAL_ERROR "EM_CACHE is set ($ENV{EM_CACHE}): Debian's emscripten builds only with its own frozen cache; unset EM_CACHE")
endif()
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# Header-only libraries of the build machine (toml++) are found outside the
# emscripten sysroot, where the project asks for them so.
list(APPEND CMAKE_SYSTEM_PREFIX_PATH /usr)

# node reads the generated loader's wasm file from a path only without its
# experimental fetch (which takes the path for a URL).
find_program(KIVO_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KIVO_NODE} --no-experimental-fetch)

# The linker's JavaScript passes need Debian's acorn, which a node that is not
# Debian's own does not find by itself.
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
