# The project version, given once by project() in CMakeLists.txt, as the console and the
# Windows version resources see it: a generated header for C++ code, and a VERSIONINFO
# resource linked into each Windows binary. The copyright line comes from LICENSE.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" BUFKIT_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
configure_file("${PROJECT_SOURCE_DIR}/cmake/bufkit_version.h.in"
               "${PROJECT_BINARY_DIR}/generated/bufkit_version.h" @ONLY)
add_library(bufkit_version INTERFACE)
target_include_directories(bufkit_version INTERFACE "${PROJECT_BINARY_DIR}/generated")

# bufkit_version_resource(<target> <description>): on Windows, gives <target> a version
# resource naming the product, the version, the copyright and the file itself.
function(bufkit_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(BUFKIT_RC_FILE_TYPE VFT_APP)
    set(BUFKIT_RC_FILE_NAME "${target}.exe")
  else()
    set(BUFKIT_RC_FILE_TYPE VFT_DLL)
    set(BUFKIT_RC_FILE_NAME "${target}.dll")
  endif()
  set(BUFKIT_RC_DESCRIPTION "${description}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/bufkit_version.rc.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc" @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
endfunction()
