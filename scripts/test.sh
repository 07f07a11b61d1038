#!/bin/sh
# Builds PixGrid with warnings as errors and runs every test: the
# GoogleTest programs, the tcltest suite under Tk (in a private Xvfb when
# there is no display) and the link check of the library.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DPIXGRID_WERROR=ON -DPIXGRID_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
cd build
ctest --output-on-failure -j "$jobs"
