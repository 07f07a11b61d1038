# libFuzzer target: random layouts, sizes and alpha factors, every byte
# compared with the plain reference, under AddressSanitizer.
if(PIXGRID_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PIXGRID_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_executable(pixgrid_fuzz tests/fuzz_resample.cpp ${PIXGRID_RESAMPLE_SOURCES} ${PIXGRID_AVX2_SOURCES})
  target_include_directories(pixgrid_fuzz PRIVATE src tests)
  target_include_directories(pixgrid_fuzz SYSTEM PRIVATE ${TK_INCLUDE_PATH} ${TCL_INCLUDE_PATH})
  target_compile_options(pixgrid_fuzz PRIVATE ${PIXGRID_FLOAT_FLAGS}
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -g)
  target_link_options(pixgrid_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
