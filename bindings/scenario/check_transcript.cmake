# cmake -DHOST=<bufkit_scenario_host> -DLIBRARY=<library> -DSCENARIO=<calls.txt>
#       -DEXPECTED=<transcript.txt> -DWORK=<scratch dir> [-DEMULATOR=<wine>] -P check_transcript.cmake
# Runs the scenario through the reference host in a fresh scratch directory and compares
# its transcript with the committed one.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${EMULATOR} "${HOST}" "${LIBRARY}" "${SCENARIO}" "${WORK}"
                OUTPUT_VARIABLE actual RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HOST} failed: ${status}")
endif()
string(REPLACE "\r\n" "\n" actual "${actual}")
file(READ "${EXPECTED}" expected)
if(NOT actual STREQUAL expected)
  file(WRITE "${WORK}/actual.txt" "${actual}")
  execute_process(COMMAND diff -u "${EXPECTED}" "${WORK}/actual.txt")
  message(FATAL_ERROR "the scenario's transcript differs from ${EXPECTED}")
endif()
file(REMOVE_RECURSE "${WORK}")
