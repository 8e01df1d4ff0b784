# The files of the console's language, which the console, its tests and the wasm build's
# playground compile.
set(bufkit_console_language_sources)
foreach(name console reader checker evaluator names help format decimal number_rules
             suggestions borrows)
  list(APPEND bufkit_console_language_sources "${CMAKE_CURRENT_LIST_DIR}/${name}.cc")
endforeach()
