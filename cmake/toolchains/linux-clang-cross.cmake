# Linux on another CPU, cross-built with clang 14 for the triple the including toolchain file
# names in BUFKIT_CROSS_TRIPLE, against Debian's cross sysroot (libc6-dev-<arch>-cross,
# libstdc++-12-dev-<arch>-cross, binutils-<triple>) and linked with lld. clang rather than
# Debian's gcc cross compilers, which cannot be installed beside gcc-multilib. The tests run
# under qemu-user with the sysroot as the dynamic loader's root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${BUFKIT_CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${BUFKIT_CROSS_TRIPLE})
set(CMAKE_C_FLAGS_INIT "${BUFKIT_CROSS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${BUFKIT_CROSS_FLAGS}")
# As Debian's gcc does by default: link only the libraries a binary uses. The compiler's
# helpers (32-bit ARM converts 64-bit integers to doubles through libgcc) are linked in, so
# the library needs nothing but libc at run time.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -Wl,--as-needed -static-libgcc")
endforeach()
# The target's own binutils: the export and dependency checks read the built library.
foreach(tool NM OBJDUMP OBJCOPY READELF STRIP)
  string(TOLOWER ${tool} name)
  set(CMAKE_${tool} /usr/bin/${BUFKIT_CROSS_TRIPLE}-${name} CACHE FILEPATH "")
endforeach()
set(CMAKE_FIND_ROOT_PATH /usr/${BUFKIT_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BUFKIT_CROSS_QEMU} -L /usr/${BUFKIT_CROSS_TRIPLE})
