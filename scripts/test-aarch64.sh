#!/bin/sh
# Cross-builds the resampler libraries and their GoogleTest programs for
# 64-bit Arm (cmake/aarch64-linux-gnu.cmake) and runs them under
# qemu-aarch64, so that the portable kernels are tested on a CPU with
# neither SSE2 nor AVX2. GoogleTest for the target is built from the
# sources Debian's libgtest-dev ships, once per build folder.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh g++-aarch64-linux-gnu qemu-user googletest
jobs=$(nproc 2>/dev/null || echo 2)
toolchain=$(pwd)/cmake/aarch64-linux-gnu.cmake
build=build-aarch64
gtest=$(pwd)/$build/googletest

echo "== GoogleTest for aarch64"
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$build/googletest-build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF >/dev/null
    cmake --build "$build/googletest-build" -j "$jobs" >/dev/null
    cmake --install "$build/googletest-build" >/dev/null
fi

echo "== aarch64 build, tests under qemu-aarch64"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DGTest_DIR="$gtest/lib/cmake/GTest" \
    -DPIXGRID_WERROR=ON -DPIXGRID_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest --output-on-failure -j "$jobs")
