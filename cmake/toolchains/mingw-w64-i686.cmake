# Windows x86 (32-bit, cdecl) with g++-mingw-w64-i686.
set(BUFKIT_MINGW_ARCH i686)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
