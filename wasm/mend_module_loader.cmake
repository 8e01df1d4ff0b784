# cmake -DLOADER=<emscripten's loader> -DOUTPUT=<mended loader> -P mend_module_loader.cmake
# A browser module's loader, with the file layer's mends that every shipped loader takes.
include("${CMAKE_CURRENT_LIST_DIR}/mend_loader.cmake")
file(READ "${LOADER}" loader)
mend_transfers(loader)
file(WRITE "${OUTPUT}" "${loader}")
