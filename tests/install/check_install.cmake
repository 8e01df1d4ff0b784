# cmake -DBUILD_DIR=<bufkit build> -DSOURCE=<consumer source> -DWORK=<scratch> -P check_install.cmake
# Installs the build into a fresh prefix, then builds and runs a consumer against it twice:
# through find_package(bufkit) and through pkg-config.
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}/consumer"
                        "-DCMAKE_PREFIX_PATH=${prefix}" COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/consumer" COMMAND_ERROR_IS_FATAL ANY
                OUTPUT_QUIET)
file(GLOB libdirs "${prefix}/lib*")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdirs}"
                        "${WORK}/consumer/consumer" COMMAND_ERROR_IS_FATAL ANY)

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  file(GLOB pc_dirs "${prefix}/lib*/pkgconfig")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${pc_dirs}"
                          "${PKG_CONFIG}" --cflags --libs bufkit
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND cc "${SOURCE}/consumer.c" ${flags} -o "${WORK}/pc-consumer"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdirs}"
                          "${WORK}/pc-consumer" COMMAND_ERROR_IS_FATAL ANY)
else()
  message(STATUS "pkg-config not found: only the CMake package was tried")
endif()
file(REMOVE_RECURSE "${WORK}")
