# cmake -DCONSOLE=<bufkit-console .exe> -DLIBRARY=<bufkit.dll> -DEMULATOR=<wine>
#       -DCASE=<append-only-folder|another-users-file> -DWORK=<scratch dir>
#       -P check_in_place_under_wine.cmake
# A Windows build under Wine saves a file that must be rewritten in place, and the Linux side
# checks what is left:
#   append-only-folder  a folder with chattr +a takes new names but lets none go, so a side
#                       file made there could never be removed: the file there is rewritten,
#                       a new one is refused, and the folder holds nothing else
#   another-users-file  another Linux user's 0666 file, which a new file would take from its
#                       owner: it keeps its owner and mode, and nothing is left beside it
# Prints a skip where the machine refuses the setup (chattr and chown need root).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/folder")
file(WRITE "${WORK}/folder/old.txt" "old")
if(CASE STREQUAL "append-only-folder")
  set(setup chattr +a "${WORK}/folder")
  set(undo chattr -a "${WORK}/folder")
  set(refusal "the folder could not be made append-only (needs root and chattr)")
else()
  set(setup chown 1234:1234 "${WORK}/folder/old.txt")
  set(undo chmod 0666 "${WORK}/folder/old.txt")
  set(refusal "the file could not be given to another user (needs root)")
  execute_process(COMMAND chmod 0666 "${WORK}/folder/old.txt")
endif()
file(WRITE "${WORK}/save.bk" [[
id = buffer_create()
buffer_write_data(id, "new, and longer")
buffer_writetofile(id, "folder/old.txt")
]])
if(CASE STREQUAL "append-only-folder")
  file(APPEND "${WORK}/save.bk" "buffer_writetofile(id, \"folder/new.txt\")\n")
endif()
execute_process(COMMAND ${setup} RESULT_VARIABLE refused ERROR_VARIABLE why)
if(NOT refused EQUAL 0)
  file(REMOVE_RECURSE "${WORK}")
  string(STRIP "${why}" why)
  message("skipped: ${refusal}: ${why}")
  return()
endif()
execute_process(COMMAND ${EMULATOR} "${CONSOLE}" --lib "${LIBRARY}" save.bk
                WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE out RESULT_VARIABLE status)
execute_process(COMMAND ${undo})
string(REPLACE "\r\n" "\n" out "${out}")
set(expected "buffer_writetofile(id, \"folder/old.txt\") -> 1\n")
if(CASE STREQUAL "append-only-folder")
  string(APPEND expected "buffer_writetofile(id, \"folder/new.txt\") -> 0\n")
endif()
string(FIND "${out}" "${expected}" at)
if(NOT status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "${CASE}: the saves answered otherwise (exit ${status}):\n${out}")
endif()
file(GLOB left RELATIVE "${WORK}/folder" "${WORK}/folder/*" "${WORK}/folder/.*")
file(READ "${WORK}/folder/old.txt" content)
if(NOT left STREQUAL "old.txt" OR NOT content STREQUAL "new, and longer")
  message(FATAL_ERROR "${CASE}: the folder holds ${left}; old.txt holds '${content}'")
endif()
if(CASE STREQUAL "another-users-file")
  execute_process(COMMAND stat -c "%u:%g %a" "${WORK}/folder/old.txt" OUTPUT_VARIABLE kept
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT kept STREQUAL "1234:1234 666")
    message(FATAL_ERROR "another user's file now has the owner and mode ${kept}")
  endif()
endif()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "${CASE}: rewritten in place, nothing left beside it")
