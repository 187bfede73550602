# Cross build for a 32-bit big-endian Linux target (PowerPC) with Debian's cross toolchain
# (g++-powerpc-linux-gnu). Programs built here run on the build machine under qemu-user with the
# target's libraries, so ctest and GoogleTest's test discovery work unchanged.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(VOIP_CROSS_TRIPLE powerpc-linux-gnu)
set(VOIP_CROSS_SYSROOT /usr/${VOIP_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${VOIP_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VOIP_CROSS_TRIPLE}-g++)

# Headers and libraries come from the target's tree only; build tools from the build machine.
set(CMAKE_FIND_ROOT_PATH ${VOIP_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VOIP_QEMU NAMES qemu-ppc qemu-ppc-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VOIP_QEMU} -L ${VOIP_CROSS_SYSROOT})

# GoogleTest is built from its sources with this compiler.
set(VOIP_GTEST_FROM_SOURCE ON CACHE BOOL "" FORCE)

# 64-bit file offsets and directory positions: without them readdir() and stat() fail with EOVERFLOW on
# file systems with 64-bit inode numbers or directory cookies.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
