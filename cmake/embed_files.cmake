# Writes a C++ source that holds files as byte arrays, for a program that must
# serve them without any file beside it. Run as a script:
#   cmake -DOUTPUT=out.cpp -DENTRIES="url=file;url=file" -P embed_files.cmake
# Each url is the path under which the file is served ("/", "/panel.js").
# The generated source defines kivo::panel::kAssets and kAssetCount
# (tools/kivo/panel/assets.h).

function(content_type_of file result)
  get_filename_component(ext "${file}" LAST_EXT)
  string(TOLOWER "${ext}" ext)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    set(type "application/octet-stream")
  endif()
  set(${result} "${type}" PARENT_SCOPE)
endfunction()

set(body "// Generated at build time from the panel's files; do not edit.\n")
string(APPEND body "#include \"assets.h\"\n\nnamespace kivo::panel {\nnamespace {\n")
set(table "")
set(index 0)
foreach(entry IN LISTS ENTRIES)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} url)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${entry}" ${start} -1 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing (scripts/setup installs the page's packages)")
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 32 bytes keep the source readable for a compiler's diagnostics.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char kFile${index}[] = {\n${bytes}0x00};\n")
  content_type_of("${file}" type)
  string(APPEND table "    {\"${url}\", \"${type}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nconst Asset kAssets[] = {\n${table}};\n")
string(APPEND body "const size_t kAssetCount = sizeof kAssets / sizeof kAssets[0];\n\n}  // namespace kivo::panel\n")

# Rewrite only on a change, so an unchanged page rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${body}")
