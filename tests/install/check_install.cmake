# cmake -DBUILD_DIR=<bufkit build> -DSOURCE=<consumer source> -DWORK=<scratch> -P check_install.cmake
# Installs the build into a fresh prefix, then builds and runs a consumer against it through
# find_package(bufkit) and through pkg-config, each linked with the shared library and with
# the static one. A consumer linked with the static library needs no libbufkit.so, and
# under valgrind every consumer ends with no block left: the library-wide objects are
# released with the program either way.
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}/consumer"
                        "-DCMAKE_PREFIX_PATH=${prefix}" COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/consumer" COMMAND_ERROR_IS_FATAL ANY
                OUTPUT_QUIET)
file(GLOB libdirs "${prefix}/lib*")
find_program(VALGRIND valgrind)
find_program(READELF readelf)
if(NOT VALGRIND)
  message(STATUS "valgrind not found: the consumers' release of the library was not checked")
endif()

# run_consumer(<program> <shared|static>): runs it beside the installed library and checks
# what it needs and what it leaves.
function(run_consumer program linking)
  if(linking STREQUAL "static" AND READELF)
    execute_process(COMMAND "${READELF}" -d "${program}" OUTPUT_VARIABLE dynamic
                    COMMAND_ERROR_IS_FATAL ANY)
    if(dynamic MATCHES "libbufkit")
      message(FATAL_ERROR "${program}, linked with libbufkit.a, needs the shared library")
    endif()
  endif()
  set(checker "")
  if(VALGRIND)
    set(checker "${VALGRIND}" -q --error-exitcode=1 --leak-check=full --show-leak-kinds=all
                --errors-for-leak-kinds=all)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdirs}"
                          ${checker} "${program}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

run_consumer("${WORK}/consumer/consumer" shared)
run_consumer("${WORK}/consumer/static_consumer" static)

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  file(GLOB pc_dirs "${prefix}/lib*/pkgconfig")
  foreach(linking IN ITEMS shared static)
    set(static_option "")
    if(linking STREQUAL "static")
      set(static_option --static)
    endif()
    foreach(part IN ITEMS cflags libs)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${pc_dirs}"
                              "${PKG_CONFIG}" --${part} ${static_option} bufkit
                      OUTPUT_VARIABLE ${part} OUTPUT_STRIP_TRAILING_WHITESPACE
                      COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(${part} UNIX_COMMAND "${${part}}")
    endforeach()
    if(linking STREQUAL "static")  # the archive, though the shared library lies beside it
      set(libs -Wl,-Bstatic ${libs} -Wl,-Bdynamic)
    endif()
    execute_process(COMMAND cc "${SOURCE}/consumer.c" ${cflags} ${libs}
                            -o "${WORK}/pc-${linking}-consumer" COMMAND_ERROR_IS_FATAL ANY)
    run_consumer("${WORK}/pc-${linking}-consumer" ${linking})
  endforeach()
else()
  message(STATUS "pkg-config not found: only the CMake package was tried")
endif()
file(REMOVE_RECURSE "${WORK}")
