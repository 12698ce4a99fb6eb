# kivosim_connect.dll: the client of a served controller for KivoSDK.dll on a
# Windows PC, over Winsock. The same messages and marshalling as the Linux
# client; its one export is the platform table that KivoSDK.dll's layer takes.
set(serve_folder ${CMAKE_CURRENT_LIST_DIR})
add_library(kivosim_connect_windows SHARED
  ${serve_folder}/connect_windows.cpp
  ${serve_folder}/client.cpp
  ${serve_folder}/marshal.cpp
  ${serve_folder}/protocol.cpp
  ${serve_folder}/tcp_address.cpp
  ${serve_folder}/socket_io_windows.cpp)
target_include_directories(kivosim_connect_windows PRIVATE ${serve_folder} ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(kivosim_connect_windows PRIVATE kivosim ws2_32)
set_target_properties(kivosim_connect_windows PROPERTIES OUTPUT_NAME kivosim_connect PREFIX "")
kivo_strip_debug(kivosim_connect_windows)
