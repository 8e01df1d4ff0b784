# cmake -DPROGRAM=<bufkit_transcript> -DLIBRARY=<library> -DOUTPUT=<transcript file>
#       -DWORK=<scratch dir> [-DREFERENCE=<transcript file>] [-DEMULATOR=<qemu or wine>]
#       -P run_transcript.cmake
# Runs the session in a fresh directory and compares its transcript byte for byte with the
# reference, which the x86_64 release build writes in the same run. The build that writes
# the reference (or one given none) only checks that the session ran to its end.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(REMOVE "${OUTPUT}")
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" "${LIBRARY}" "${OUTPUT}"
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the session failed (exit ${status})")
endif()
file(REMOVE_RECURSE "${WORK}")

if(REFERENCE STREQUAL "")
  message(STATUS "no reference transcript given: ${OUTPUT} is not compared")
  return()
endif()
file(REAL_PATH "${OUTPUT}" written)
get_filename_component(reference "${REFERENCE}" ABSOLUTE)
if(EXISTS "${reference}")
  file(REAL_PATH "${reference}" reference)
endif()
if(written STREQUAL reference)
  message(STATUS "this build writes the reference transcript, ${OUTPUT}")
  return()
endif()
if(NOT EXISTS "${reference}")
  # Matched by the test's skip expression: the reference comes from another build.
  message(STATUS "skipped: no reference transcript at ${reference}; run the release preset's "
                 "bufkit_transcript test first")
  return()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${reference}" "${OUTPUT}"
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  execute_process(COMMAND diff "${reference}" "${OUTPUT}" COMMAND head -n 20)
  message(FATAL_ERROR "the transcript ${OUTPUT} differs from the reference ${reference}")
endif()
message(STATUS "the transcript matches the reference byte for byte")
