# 32-bit ARM Linux, Debian's armhf baseline: ARMv7-A with VFPv3-D16 and the hard-float ABI,
# so doubles travel in VFP registers. Tested under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(BUFKIT_CROSS_TRIPLE arm-linux-gnueabihf)
set(BUFKIT_CROSS_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(BUFKIT_CROSS_QEMU qemu-arm)
include("${CMAKE_CURRENT_LIST_DIR}/linux-clang-cross.cmake")
