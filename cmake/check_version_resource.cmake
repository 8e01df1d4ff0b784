# cmake -DFILE=<.dll or .exe> -DWINDRES=<windres> -DVERSION=<x.y.z> -P check_version_resource.cmake
# Fails unless the Windows binary carries a version resource for VERSION: the numeric file
# and product versions, and the product name, file version and copyright texts.
execute_process(COMMAND "${WINDRES}" -i "${FILE}" -O rc OUTPUT_VARIABLE rc RESULT_VARIABLE status
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WINDRES} cannot read the resources of ${FILE}: ${err}")
endif()
string(REPLACE "." ", " numeric "${VERSION}.0")  # windres writes "1, 0, 0, 0"
foreach(pattern IN ITEMS "FILEVERSION ${numeric}\n" "PRODUCTVERSION ${numeric}\n"
                         "VALUE \"ProductName\", \"bufkit\""
                         "VALUE \"FileVersion\", \"${VERSION}\""
                         "VALUE \"ProductVersion\", \"${VERSION}\""
                         "VALUE \"LegalCopyright\", \"Copyright ")
  string(FIND "${rc}" "${pattern}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${FILE}: the version resource lacks ${pattern}\n${rc}")
  endif()
endforeach()
message(STATUS "${FILE}: version resource for ${VERSION}")
