# Benchmarks, built when Google Benchmark is installed (libbenchmark-dev):
# pixgrid_bench over the resampler as shipped, and the same program over
# the libraries built for the tests, for the figures of CPUs without AVX2
# (pixgrid_bench_sse2) and of other architectures (pixgrid_bench_portable).
# pixgrid_area_bench (and its _sse2 and _portable twins) times the area rule
# of pixgrid::resize beside the grid rule.
# bench/opencv_compare.py runs pixgrid_bench beside OpenCV.
find_package(benchmark QUIET)

function(pixgrid_add_bench name library)
  set(source bench/resample_bench.cpp)
  if(name MATCHES "^pixgrid_area_bench")
    set(source bench/area_bench.cpp)
  endif()
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE tests)
  target_link_libraries(${name} PRIVATE ${library} benchmark::benchmark)
  target_compile_options(${name} PRIVATE ${PIXGRID_WARNINGS} ${PIXGRID_FLOAT_FLAGS})
endfunction()

# Not under ThreadSanitizer, whose figures would mean nothing.
if(benchmark_FOUND AND NOT PIXGRID_SANITIZE STREQUAL "thread")
  pixgrid_add_bench(pixgrid_bench pixgrid_resample)
  pixgrid_add_bench(pixgrid_area_bench pixgrid_resample)
  foreach(variant sse2 portable)
    if(TARGET pixgrid_resample_${variant})
      pixgrid_add_bench(pixgrid_bench_${variant} pixgrid_resample_${variant})
      pixgrid_add_bench(pixgrid_area_bench_${variant} pixgrid_resample_${variant})
    endif()
  endforeach()
endif()
