# cmake -DCONSOLE=<bufkit-console> -DLIBRARY=<library> -DVERSION=<project version>
#       [-DEMULATOR=<wine>] -P check_cli.cmake
# The console's command line: -e, help, --version, and the exit status of each kind of
# failure.
function(expect status pattern)
  execute_process(COMMAND ${EMULATOR} "${CONSOLE}" ${ARGN} OUTPUT_VARIABLE out
                  ERROR_VARIABLE err RESULT_VARIABLE actual)
  string(REPLACE "\r\n" "\n" printed "${out}${err}")
  if(NOT actual STREQUAL status OR NOT printed MATCHES "${pattern}")
    message(FATAL_ERROR "bufkit-console ${ARGN}\n  exit ${actual} (expected ${status})\n"
                        "  printed: ${printed}\n  expected to match: ${pattern}")
  endif()
endfunction()

expect(0 "x = 1\n1\n" --lib "${LIBRARY}" -e "x = buffer_create()" -e "print x")
expect(0 "buffer_exists\\(1\\) -> 1\nbuffer_destroy\\(1\\) -> 1\n"
       --lib "${LIBRARY}" -e "buffer_create()\nbuffer_exists(1)\nbuffer_destroy(1)")
expect(1 "-e:2:7: error: undefined variable 'y'" --lib "${LIBRARY}" -e "print 1\nprint y\nprint 2")
expect(0 "usage: bufkit-console.*md5_result\\(\\)" --help)
expect(0 "\n  buffer_write_buffer_part\\(destination n, source n, pos n, len n\\) -> n\n" --help)
expect(0 "^bufkit-console ${VERSION}\n$" --version)
expect(0 "^buffer_read_hex\\(id n, count n\\) -> t\n  arguments: id \\(a number\\), count \\(a number\\)\n"
       --lib "${LIBRARY}" -e "help buffer_read_hex")
expect(0 "^Statements, one per line:\n.*\n  help grammar .*\n  help exports .*\n  help NAME "
       --lib "${LIBRARY}" -e "help")
expect(0 "\n  stores: the value clamped to the 32-bit unsigned range 0..4294967295 .*then its low 8\n    bits: 1 byte\n  for example: 300 stores 2c;"
       --lib "${LIBRARY}" -e "help buffer_write_uint8")
expect(1 "^-e:1:1: error: unknown export 'buffer_write_int23'; did you mean buffer_write_int32\\?\n$"
       --lib "${LIBRARY}" -e "buffer_write_int23(1, 2)")
expect(1 "^-e:1:17: error: unexpected '\\+' after the statement\n$"
       --lib "${LIBRARY}" -e "buffer_create() + 1")
expect(0 "^1\n$" --lib "${LIBRARY}" -e "print 1\nexit\nprint 2" -e "print 3")
expect(2 "unknown option --frobnicate" --frobnicate)
expect(2 "--lib needs a value" --lib)
expect(2 "cannot load" --lib "no-such-library-file" -e "print 1")
expect(2 "cannot open no-such-script.bk" --lib "${LIBRARY}" no-such-script.bk)
