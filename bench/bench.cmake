# Benchmarks, built when Google Benchmark is installed (libbenchmark-dev).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(pixgrid_bench bench/resample_bench.cpp)
  target_include_directories(pixgrid_bench PRIVATE tests)
  target_link_libraries(pixgrid_bench PRIVATE pixgrid_resample benchmark::benchmark)
  target_compile_options(pixgrid_bench PRIVATE ${PIXGRID_WARNINGS} ${PIXGRID_FLOAT_FLAGS})
endif()

# The same program over the resampler without its AVX2 kernels, for the
# figures of CPUs that lack AVX2 (the library built for the tests).
if(benchmark_FOUND AND TARGET pixgrid_resample_sse2)
  add_executable(pixgrid_bench_sse2 bench/resample_bench.cpp)
  target_include_directories(pixgrid_bench_sse2 PRIVATE tests)
  target_link_libraries(pixgrid_bench_sse2 PRIVATE pixgrid_resample_sse2 benchmark::benchmark)
  target_compile_options(pixgrid_bench_sse2 PRIVATE ${PIXGRID_WARNINGS} ${PIXGRID_FLOAT_FLAGS})
endif()
