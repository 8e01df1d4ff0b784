# cmake -DTESTS=<behaviour tests .exe> -DLIBRARY=<bufkit.dll> -DEMULATOR=<wine> -DLOCALE=<name>
#       -DCODE_PAGE=<number> -DWORK=<scratch dir> -P check_file_names.cmake
# Runs the UTF-8 file-name test of a Windows build under Wine in the ANSI code page that the
# locale gives, keeping the files it makes and the list of names it passed. Then looks from
# the Linux side: each file must carry exactly the UTF-8 name the host passed, and hold that
# name as its content.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/files")
set(ENV{LANG} "${LOCALE}")
set(ENV{LC_ALL} "${LOCALE}")
set(ENV{BUFKIT_LIBRARY} "${LIBRARY}")
set(ENV{BUFKIT_NAMES_DIR} "${WORK}/files")
set(ENV{BUFKIT_NAMES_LIST} "${WORK}/names.txt")
set(ENV{BUFKIT_EXPECT_CODE_PAGE} "${CODE_PAGE}")
execute_process(COMMAND ${EMULATOR} "${TESTS}" --gtest_brief=1
                        --gtest_filter=FileNamesTest.Utf8NamesNameTheSameFileForEveryExport
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the file-name test failed under ${LOCALE} (code page ${CODE_PAGE})")
endif()
file(STRINGS "${WORK}/names.txt" expected ENCODING UTF-8)
file(GLOB found RELATIVE "${WORK}/files" "${WORK}/files/*")
list(SORT expected)
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "under ${LOCALE}: expected the files\n  ${expected}\nfound\n  ${found}")
endif()
foreach(name IN LISTS expected)
  file(READ "${WORK}/files/${name}" content)
  if(NOT content STREQUAL name)
    message(FATAL_ERROR "under ${LOCALE}: ${name} holds '${content}'")
  endif()
endforeach()
list(LENGTH found count)
message(STATUS "${count} files under ${LOCALE} (code page ${CODE_PAGE}) carry their UTF-8 names")
file(REMOVE_RECURSE "${WORK}")
