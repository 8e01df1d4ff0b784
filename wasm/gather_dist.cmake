# cmake -DMODULES=<linked modules> -DDIST=<dist folder> -P gather_dist.cmake
# The Node.js and browser links of one variant must give the same wasm module, and the
# baseline and SIMD128 links of one engine the same loader but for the module's file name
# (the loaders are handed the module's bytes, so that name is never used): then dist/ holds
# each module once and each loader once.

include("${CMAKE_CURRENT_LIST_DIR}/mend_loader.cmake")

foreach(variant baseline simd128)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${MODULES}/node-${variant}.wasm"
                          "${MODULES}/web-${variant}.wasm" RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "the Node.js and browser links of the ${variant} module differ")
  endif()
endforeach()
# The Node.js loader is CommonJS: named .cjs, it stays CommonJS inside a package of ES
# modules too.
foreach(engine node:js:cjs web:mjs:mjs)
  string(REPLACE ":" ";" engine "${engine}")
  list(GET engine 0 name)
  list(GET engine 1 extension)
  list(GET engine 2 shipped)
  # The texts hold semicolons: each is kept in a variable of its own, never in a list.
  foreach(variant baseline simd128)
    file(READ "${MODULES}/${name}-${variant}.${extension}" ${variant})
    string(REPLACE "${name}-${variant}.wasm" "bufkit.wasm" ${variant} "${${variant}}")
  endforeach()
  if(NOT baseline STREQUAL simd128)
    message(FATAL_ERROR "the ${name} loaders of the baseline and SIMD128 modules differ")
  endif()
  mend_transfers(baseline)
  if(name STREQUAL "node")
    # Two mends to emscripten 3.1.6's raw Node.js file layer, whose opens must behave as the
    # library's own: it drops O_NONBLOCK, so that opening a pipe without a partner would
    # block the host for good where the library means the open to fail, and it cuts every
    # path component to 255 characters, so that a name too long for the system would
    # open another file instead of failing.
    mend(baseline "flags&=~2048;" "")
    mend(baseline "1024:flags[\"O_APPEND\"]," "1024:flags[\"O_APPEND\"],2048:flags[\"O_NONBLOCK\"],")
    mend(baseline "var pathTruncated=path.split(\"/\").map(function(s){return s.substr(0,255)}).join(\"/\");"
         "var pathTruncated=path;")
  endif()
  file(WRITE "${DIST}/bufkit-${name}.${shipped}" "${baseline}")
endforeach()
file(COPY_FILE "${MODULES}/node-baseline.wasm" "${DIST}/bufkit.wasm")
file(COPY_FILE "${MODULES}/node-simd128.wasm" "${DIST}/bufkit-simd128.wasm")
