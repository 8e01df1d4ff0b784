# cmake -DCONSOLE=<bufkit-console> -DLIBRARY=<library> -DSCRIPT=<x.bk> -DEXPECTED=<x.out>
#       -DWORK=<scratch dir> [-DEMULATOR=<wine>] -P run_golden.cmake
# Runs a console script in a fresh directory and compares what it printed (standard output,
# then standard error, then the exit status) with the golden file.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${EMULATOR} "${CONSOLE}" --lib "${LIBRARY}" "${SCRIPT}"
                WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE status)
get_filename_component(script_name "${SCRIPT}" NAME)
string(REPLACE "${SCRIPT}" "${script_name}" err "${err}")
set(actual "${out}${err}[exit ${status}]\n")
string(REPLACE "\r\n" "\n" actual "${actual}")
file(READ "${EXPECTED}" expected)
if(NOT actual STREQUAL expected)
  file(WRITE "${WORK}/actual.out" "${actual}")
  execute_process(COMMAND diff -u "${EXPECTED}" "${WORK}/actual.out")
  message(FATAL_ERROR "${script_name}: output differs from ${EXPECTED}")
endif()
file(REMOVE_RECURSE "${WORK}")
