# cmake -DMODULES=<linked modules> -DDIST=<dist folder> -P gather_dist.cmake
# The Node.js and browser links of one variant must give the same wasm module, and the
# baseline and SIMD128 links of one engine the same loader but for the module's file name
# (the loaders are handed the module's bytes, so that name is never used): then dist/ holds
# each module once and each loader once.

# Mends to emscripten 3.1.6's Node.js loader. Each replaces text that must be there: a
# loader without it (another emscripten) fails the build, so that a mend never silently
# stops applying.

# mend(<variable> <find> <replacement>): replaces the one `find` in the text in <variable>.
macro(mend variable find replacement)
  string(FIND "${${variable}}" "${find}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "emscripten's loader no longer holds ${find}: check its file layer")
  endif()
  string(REPLACE "${find}" "${replacement}" ${variable} "${${variable}}")
endmacro()

# mend_transfers(<variable>): the raw Node.js file layer's reads and writes take the data's
# address from the call's vector as a signed 32-bit value, so storage above 2 GiB of the
# module's memory reached Node.js as a negative offset, which it refuses (the call fails).
# Read unsigned, it is the address. (The browsers' file layer makes the offset unsigned
# itself, in FS.read and FS.write, which the raw Node.js layer replaces.)
macro(mend_transfers variable)
  foreach(call read write)
    mend(${variable}
         "var ptr=HEAP32[iov+i*8>>>2];var len=HEAP32[iov+(i*8+4)>>>2];var curr=FS.${call}("
         "var ptr=HEAPU32[iov+i*8>>>2];var len=HEAP32[iov+(i*8+4)>>>2];var curr=FS.${call}(")
  endforeach()
endmacro()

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
  if(name STREQUAL "node")
    mend_transfers(baseline)
    # Two more mends to emscripten 3.1.6's raw Node.js file layer, whose opens must behave as the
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
