# cmake -DCONSOLE=<bufkit-console> -DLIBRARY=<library> -DVERSION=<project version>
#       [-DEMULATOR=<wine>] -P check_cli.cmake
# The console's command line: -e, help, --version, and the exit status of each kind of
# failure, with what each names: the -e of an error, the arguments a call takes, the
# system's reason a script does not open.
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
expect(1 "^1\n-e#1:2:7: error: undefined variable 'y'\n$" --lib "${LIBRARY}" -e "print 1\nprint y\nprint 2")
expect(1 "^1\n2\n-e#3:1:5: error: buffer_setpos takes 2 arguments \\(id, pos\\), given 1\n$"
       --lib "${LIBRARY}" -e "print 1" -e "print 2" -e "x = buffer_setpos(1)" -e "print 4")
expect(0 "usage: bufkit-console.*md5_result\\(\\)" --help)
expect(0 "\n  buffer_write_buffer_part\\(destination n, source n, pos n, len n\\) -> n\n" --help)
# --version names the library it loaded and the version its file tells: by its name on
# Linux (the build's libbufkit.so links to libbufkit.so.VERSION), by its version resource
# on Windows.
expect(0 "^bufkit-console ${VERSION}\nlibrary: [^\n]*(libbufkit\\.so\\.${VERSION}, bufkit ${VERSION} \\(from its file name\\)|bufkit\\.dll, bufkit ${VERSION} \\(from its version resource\\))\n$"
       --lib "${LIBRARY}" --version)
expect(0 "^buffer_read_hex\\(id n, count n\\) -> t\n  Reads the next count bytes [^\n]*\n    and moves past them\\.\n  arguments: id \\(a number\\), count \\(a number\\)\n"
       --lib "${LIBRARY}" -e "help buffer_read_hex")
expect(0 "^Statements, one per line:\n.*  help, help NAME .*\nMore: help grammar \\(.*\n      help exports \\("
       --lib "${LIBRARY}" -e "help")
expect(0 "\n  stores: the value clamped to the 32-bit unsigned range 0..4294967295 .*then its low 8\n    bits: 1 byte\n  for example: 300 stores 2c;"
       --lib "${LIBRARY}" -e "help buffer_write_uint8")
expect(1 "^-e#1:1:1: error: unknown export 'buffer_write_int23'; did you mean buffer_write_int32\\?\n$"
       --lib "${LIBRARY}" -e "buffer_write_int23(1, 2)")
expect(1 "^-e#1:1:17: error: unexpected '\\+' after the statement: the console has no arithmetic or comparison\n$"
       --lib "${LIBRARY}" -e "buffer_create() + 1")
expect(0 "^1\n$" --lib "${LIBRARY}" -e "print 1\nexit\nprint 2" -e "print 3")
expect(2 "unknown option --frobnicate" --frobnicate)
expect(2 "--lib needs a value" --lib)
expect(2 "cannot load" --lib "no-such-library-file" -e "print 1")
expect(2 "^bufkit-console: cannot open no-such-script.bk: No such file or directory\n$"
       --lib "${LIBRARY}" no-such-script.bk)
