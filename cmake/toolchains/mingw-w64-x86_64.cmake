# Windows x64 with g++-mingw-w64-x86-64.
set(BUFKIT_MINGW_ARCH x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
