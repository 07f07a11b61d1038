# libFuzzer targets: random layouts, sizes, pixels and alpha factors, every
# byte compared with the plain reference. One target per kernel set, each
# linking its own build of the resampler with the fuzzer's coverage and
# AddressSanitizer and UBSan. The reference and the pixel generator are
# built apart, plainly optimised and without either, so that the time of
# an execution goes to the code under test.
if(PIXGRID_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PIXGRID_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(PIXGRID_FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)

  add_library(pixgrid_fuzz_support OBJECT tests/fuzz_support.cpp)
  target_include_directories(pixgrid_fuzz_support PRIVATE ${PIXGRID_INCLUDE_DIRS} tests)
  target_include_directories(pixgrid_fuzz_support SYSTEM PRIVATE
    ${TK_INCLUDE_PATH} ${TCL_INCLUDE_PATH})
  target_compile_options(pixgrid_fuzz_support PRIVATE -O2 ${PIXGRID_WARNINGS} ${PIXGRID_FLOAT_FLAGS})

  # name: suffix of the target ("" for the default kernels); definition:
  # what the resampler is built with; the rest: its sources.
  function(pixgrid_fuzz_target name definition)
    set(library pixgrid_resample_fuzz${name})
    add_library(${library} STATIC ${ARGN})
    target_include_directories(${library} PUBLIC ${PIXGRID_INCLUDE_DIRS})
    target_include_directories(${library} SYSTEM PUBLIC ${TK_INCLUDE_PATH} ${TCL_INCLUDE_PATH})
    if(definition)
      target_compile_definitions(${library} PRIVATE ${definition})
    endif()
    target_compile_options(${library} PRIVATE ${PIXGRID_FLOAT_FLAGS} -fno-exceptions -fno-rtti
      -fsanitize=fuzzer-no-link ${PIXGRID_FUZZ_SANITIZE})

    add_executable(pixgrid_fuzz${name} tests/fuzz_resample.cpp
      $<TARGET_OBJECTS:pixgrid_fuzz_support>)
    target_include_directories(pixgrid_fuzz${name} PRIVATE tests)
    target_link_libraries(pixgrid_fuzz${name} PRIVATE ${library})
    target_compile_options(pixgrid_fuzz${name} PRIVATE ${PIXGRID_WARNINGS} ${PIXGRID_FLOAT_FLAGS}
      -fsanitize=fuzzer ${PIXGRID_FUZZ_SANITIZE})
    target_link_options(pixgrid_fuzz${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  endfunction()

  pixgrid_fuzz_target("" "" ${PIXGRID_RESAMPLE_SOURCES} ${PIXGRID_AVX2_SOURCES}
    ${PIXGRID_AVX512_SOURCES})
  pixgrid_fuzz_target(_sse2 PIXGRID_NO_AVX2 ${PIXGRID_RESAMPLE_SOURCES})
  pixgrid_fuzz_target(_portable PIXGRID_PORTABLE ${PIXGRID_RESAMPLE_SOURCES})
endif()

# pixgrid_fuzz_tool: bytes through pixgrid-resize's read -> resize -> write
# pipeline, every loader and saver, the tool's code and the resampler
# instrumented (the codec libraries are the system's). Seeds, one small
# file per decoder, in tests/fuzz-tool-corpus.
if(PIXGRID_FUZZ AND TARGET pixgrid_tool_core)
  add_library(pixgrid_tool_core_fuzz STATIC ${PIXGRID_TOOL_SOURCES})
  target_include_directories(pixgrid_tool_core_fuzz PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools/resize
    ${PIXGRID_GIF_INCLUDE})
  target_link_libraries(pixgrid_tool_core_fuzz PUBLIC pixgrid_resample_fuzz
    PkgConfig::PIXGRID_CODECS ${PIXGRID_GIF_LIBRARY} Threads::Threads)
  target_compile_options(pixgrid_tool_core_fuzz PRIVATE ${PIXGRID_WARNINGS}
    -fsanitize=fuzzer-no-link ${PIXGRID_FUZZ_SANITIZE})
  add_executable(pixgrid_fuzz_tool tests/fuzz_tool.cpp)
  target_link_libraries(pixgrid_fuzz_tool PRIVATE pixgrid_tool_core_fuzz)
  target_compile_options(pixgrid_fuzz_tool PRIVATE ${PIXGRID_WARNINGS} -fsanitize=fuzzer
    ${PIXGRID_FUZZ_SANITIZE})
  target_link_options(pixgrid_fuzz_tool PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
