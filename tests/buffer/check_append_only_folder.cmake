# cmake -DCONSOLE=<bufkit-console .exe> -DLIBRARY=<bufkit.dll> -DEMULATOR=<wine>
#       -DWORK=<scratch dir> -P check_append_only_folder.cmake
# A Windows build under Wine saves into an append-only folder (chattr +a), which takes new
# names but lets none go: a side file made there could never be removed. The file already
# there is rewritten in place and a new one is refused, and the folder, seen from the Linux
# side, holds nothing else. Prints a skip where the attribute cannot be set (it needs root
# and a file system that keeps it).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/append-only")
file(WRITE "${WORK}/append-only/log.txt" "old")
file(WRITE "${WORK}/save.bk" [[
id = buffer_create()
buffer_write_data(id, "new, and longer")
buffer_writetofile(id, "append-only/log.txt")
buffer_writetofile(id, "append-only/new.txt")
]])
execute_process(COMMAND chattr +a "${WORK}/append-only" RESULT_VARIABLE marked
                ERROR_VARIABLE why)
if(NOT marked EQUAL 0)
  file(REMOVE_RECURSE "${WORK}")
  string(STRIP "${why}" why)
  message("skipped: the folder could not be made append-only (needs root and chattr): ${why}")
  return()
endif()
execute_process(COMMAND ${EMULATOR} "${CONSOLE}" --lib "${LIBRARY}" save.bk
                WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE out RESULT_VARIABLE status)
execute_process(COMMAND chattr -a "${WORK}/append-only")
string(REPLACE "\r\n" "\n" out "${out}")
file(GLOB left RELATIVE "${WORK}/append-only" "${WORK}/append-only/*" "${WORK}/append-only/.*")
file(READ "${WORK}/append-only/log.txt" content)
set(expected "buffer_writetofile(id, \"append-only/log.txt\") -> 1\n"
             "buffer_writetofile(id, \"append-only/new.txt\") -> 0\n")
string(JOIN "" expected ${expected})
string(FIND "${out}" "${expected}" at)
if(NOT status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "the saves answered otherwise (exit ${status}):\n${out}")
endif()
if(NOT left STREQUAL "log.txt" OR NOT content STREQUAL "new, and longer")
  message(FATAL_ERROR "the append-only folder holds ${left}; log.txt holds '${content}'")
endif()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "an append-only folder kept nothing but its rewritten file")
