# 64-bit ARM Linux (aarch64), tested under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BUFKIT_CROSS_TRIPLE aarch64-linux-gnu)
set(BUFKIT_CROSS_FLAGS "")
set(BUFKIT_CROSS_QEMU qemu-aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-clang-cross.cmake")
