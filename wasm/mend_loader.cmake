# Mends to the loaders emscripten 3.1.6 writes, included by the scripts that ship them. Each
# replaces text that must be there: a loader without it (another emscripten) fails the
# build, so that a mend never silently stops applying.

# mend(<variable> <find> <replacement>): replaces the one `find` in the text in <variable>.
macro(mend variable find replacement)
  string(FIND "${${variable}}" "${find}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "emscripten's loader no longer holds ${find}: check its file layer")
  endif()
  string(REPLACE "${find}" "${replacement}" ${variable} "${${variable}}")
endmacro()

# mend_transfers(<variable>): every loader's reads and writes take the data's address from
# the call's vector as a signed 32-bit value, so storage above 2 GiB of the module's memory
# reached the file layer as a negative offset: Node.js refuses it (the call fails), and the
# browser's file system counts it from the end of memory. Read unsigned, it is the address.
macro(mend_transfers variable)
  foreach(call read write)
    mend(${variable}
         "var ptr=HEAP32[iov+i*8>>>2];var len=HEAP32[iov+(i*8+4)>>>2];var curr=FS.${call}("
         "var ptr=HEAPU32[iov+i*8>>>2];var len=HEAP32[iov+(i*8+4)>>>2];var curr=FS.${call}(")
  endforeach()
endmacro()
