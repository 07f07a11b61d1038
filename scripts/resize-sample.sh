#!/bin/sh
# The main job: builds PixGrid, makes the sample test pattern and resizes it
# into a new PNG.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs" --target pixgrid pixgrid-resize
mkdir -p out
sh scripts/with-display.sh tclsh scripts/make-pattern.tcl out/pattern.png
build/pixgrid-resize -force 200x150 out/pattern.png out/pattern-200x150.png
echo "wrote out/pattern-200x150.png (200x150) from out/pattern.png (640x480)"
