# pixgrid-resize, the file tool: a plain C++ program on the Debian codec
# libraries (scripts/setup.sh installs them), linking the resampler's
# static library. -DPIXGRID_TOOL=OFF builds the Tcl library without it on
# a machine that lacks them.
option(PIXGRID_TOOL "Build the pixgrid-resize program (needs the codec -dev packages)" ON)
if(NOT PIXGRID_TOOL)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(PIXGRID_CODECS REQUIRED IMPORTED_TARGET
  libjpeg libpng libtiff-4 libwebp libwebpmux libwebpdemux libexif lcms2 imagequant stb)
find_library(PIXGRID_GIF_LIBRARY gif)
find_path(PIXGRID_GIF_INCLUDE gif_lib.h)
if(NOT PIXGRID_GIF_LIBRARY OR NOT PIXGRID_GIF_INCLUDE)
  message(FATAL_ERROR "giflib not found: install libgif-dev, or give -DPIXGRID_TOOL=OFF")
endif()
find_package(Threads REQUIRED)

set(PIXGRID_TOOL_SOURCES
  tools/resize/cli.cpp tools/resize/names.cpp tools/resize/pipeline.cpp
  tools/resize/rules.cpp tools/resize/upright.cpp tools/resize/colour.cpp
  tools/resize/metadata.cpp tools/resize/output.cpp tools/resize/overlap.cpp
  tools/resize/formats/registry.cpp tools/resize/formats/jpeg.cpp
  tools/resize/formats/png.cpp tools/resize/formats/tiff.cpp tools/resize/formats/webp.cpp
  tools/resize/formats/gif.cpp tools/resize/formats/stb.cpp tools/resize/formats/versions.cpp)

# Everything but main(), so that the fuzz target runs the same pipeline.
add_library(pixgrid_tool_core STATIC ${PIXGRID_TOOL_SOURCES})
target_include_directories(pixgrid_tool_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools/resize
  ${PIXGRID_GIF_INCLUDE})
target_link_libraries(pixgrid_tool_core PUBLIC pixgrid_resample PkgConfig::PIXGRID_CODECS
  ${PIXGRID_GIF_LIBRARY} Threads::Threads)
target_compile_options(pixgrid_tool_core PRIVATE ${PIXGRID_WARNINGS})

add_executable(pixgrid-resize tools/resize/main.cpp)
target_link_libraries(pixgrid-resize PRIVATE pixgrid_tool_core)
target_compile_options(pixgrid-resize PRIVATE ${PIXGRID_WARNINGS})
install(TARGETS pixgrid-resize RUNTIME DESTINATION bin)
