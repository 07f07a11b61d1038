# Benchmarks, built when Google Benchmark is installed (libbenchmark-dev).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(pixgrid_bench bench/resample_bench.cpp)
  target_include_directories(pixgrid_bench PRIVATE tests)
  target_link_libraries(pixgrid_bench PRIVATE pixgrid_resample benchmark::benchmark)
  target_compile_options(pixgrid_bench PRIVATE ${PIXGRID_WARNINGS} ${PIXGRID_FLOAT_FLAGS})
endif()
