# Cross build for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); tests run under qemu-aarch64 (qemu-user):
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# Only the resampler libraries and their GoogleTest programs are built (see
# PIXGRID_RESAMPLER_ONLY): they need the Tcl/Tk headers, which Debian ships
# the same for every architecture and the cross compiler finds in
# /usr/include, but no Tcl or Tk library of the target. scripts/test-aarch64.sh
# builds and runs them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Target libraries and packages from the cross root only; programs from the
# host; headers from both, since the host's Tcl/Tk headers serve the target.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)

# ctest runs the test programs through the emulator.
find_program(PIXGRID_QEMU_AARCH64 qemu-aarch64)
if(PIXGRID_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PIXGRID_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()
