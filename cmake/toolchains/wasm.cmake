# WebAssembly through emscripten (Debian's 3.1.6): its compiler wrappers and its own platform
# file, found from the emcc on the PATH. emscripten's optimizer runs under node and needs
# acorn, which Debian's node-acorn installs under /usr/share/nodejs: the wasm presets put
# that folder on NODE_PATH, which a node other than Debian's does not search by itself.
find_program(BUFKIT_EMCONFIG em-config)
if(NOT BUFKIT_EMCONFIG)
  message(FATAL_ERROR "the wasm build needs emscripten (em-config and emcc on the PATH)")
endif()
execute_process(COMMAND "${BUFKIT_EMCONFIG}" EMSCRIPTEN_ROOT OUTPUT_VARIABLE bufkit_emscripten_root
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# emscripten calls the processor x86 unless told otherwise, which would select the x86
# kernels' build options.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
include("${bufkit_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
