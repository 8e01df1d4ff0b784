# The console's language, a static library for the console and its tests. Its md5_of
# helper digests with the library's own MD5 record and kernels (the library's files under
# src/md5 but the exports), compiled in, so that it leaves the digest the library has in
# progress alone.
get_target_property(bufkit_library_sources bufkit_objects SOURCES)
set(bufkit_digest_sources "")
foreach(source IN LISTS bufkit_library_sources)
  if(source MATCHES "^src/md5/" AND NOT source MATCHES "_exports\\.cc$")
    list(APPEND bufkit_digest_sources "${PROJECT_SOURCE_DIR}/${source}")
  endif()
endforeach()
add_library(bufkit_console_core STATIC "${CMAKE_CURRENT_LIST_DIR}/console.cc" ${bufkit_digest_sources})
target_include_directories(bufkit_console_core PUBLIC
  "${PROJECT_SOURCE_DIR}/include" "${PROJECT_SOURCE_DIR}/tools"
  PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(bufkit_console_core PUBLIC ${CMAKE_DL_LIBS})
bufkit_warnings(bufkit_console_core)
