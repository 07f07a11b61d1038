# Tests: GoogleTest programs for the C++ code, the tcltest suite through a
# real Tk, and a check of what the loadable library links and exports.

set(PIXGRID_WITH_DISPLAY ${CMAKE_CURRENT_SOURCE_DIR}/scripts/with-display.sh)

if(PIXGRID_TESTS)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  # A cross build's tests run under qemu-user, which can neither run a
  # program anew nor fork one that has threads, and runs the rest some
  # twenty times slower: the tests skip or shorten what it cannot do.
  if(CMAKE_CROSSCOMPILING)
    set(PIXGRID_TEST_DEFINITIONS PIXGRID_TEST_EMULATED)
  else()
    set(PIXGRID_TEST_DEFINITIONS)
  endif()
  add_executable(resample_test tests/resample_test.cpp)
  target_link_libraries(resample_test PRIVATE pixgrid_resample GTest::gtest_main Threads::Threads)
  target_compile_options(resample_test PRIVATE ${PIXGRID_WARNINGS} ${PIXGRID_FLOAT_FLAGS})
  target_compile_definitions(resample_test PRIVATE ${PIXGRID_TEST_DEFINITIONS})
  add_test(NAME resample COMMAND resample_test)

  # The area rule against its plain reference; the corpus beside the
  # source folder gives it real pictures.
  function(pixgrid_area_test name library)
    add_executable(${name} tests/area_test.cpp)
    target_link_libraries(${name} PRIVATE ${library} GTest::gtest_main Threads::Threads)
    target_compile_options(${name} PRIVATE ${PIXGRID_WARNINGS} ${PIXGRID_FLOAT_FLAGS})
    target_compile_definitions(${name} PRIVATE
      PIXGRID_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}" ${PIXGRID_TEST_DEFINITIONS})
    string(REGEX REPLACE "_test$" "" testName ${name})
    add_test(NAME ${testName} COMMAND ${name})
  endfunction()
  pixgrid_area_test(area_test pixgrid_resample)

  # The pool and the threaded entry points of both rules.
  function(pixgrid_threads_test name library)
    add_executable(${name} tests/threads_test.cpp)
    target_link_libraries(${name} PRIVATE ${library} GTest::gtest_main Threads::Threads)
    target_compile_options(${name} PRIVATE ${PIXGRID_WARNINGS} ${PIXGRID_FLOAT_FLAGS})
    target_compile_definitions(${name} PRIVATE ${PIXGRID_TEST_DEFINITIONS})
    string(REGEX REPLACE "_test$" "" testName ${name})
    add_test(NAME ${testName} COMMAND ${name})
  endfunction()
  pixgrid_threads_test(threads_test pixgrid_resample)
  # ThreadSanitizer looks for races: the checks of single kernels against
  # every sum, and of the references themselves, run no thread and are
  # left to the other builds.
  if(PIXGRID_SANITIZE STREQUAL "thread")
    set_tests_properties(resample area PROPERTIES ENVIRONMENT
      "GTEST_FILTER=-FadeKernels.*:FinishKernel.*:Reference.*:StreamReference.*")
  endif()

  # The same tests over the resampler built without some of its kernels:
  # the portable path of other architectures, the SSE2 kernels that CPUs
  # without AVX2 run, and the AVX2 kernels of CPUs without AVX-512 (the
  # sources of the kernels a variant keeps follow its definition).
  function(pixgrid_resample_variant name definition)
    add_library(pixgrid_resample_${name} STATIC ${PIXGRID_RESAMPLE_SOURCES} ${ARGN})
    target_include_directories(pixgrid_resample_${name} PUBLIC ${PIXGRID_INCLUDE_DIRS})
    target_include_directories(pixgrid_resample_${name} SYSTEM PUBLIC
      ${TK_INCLUDE_PATH} ${TCL_INCLUDE_PATH})
    target_compile_definitions(pixgrid_resample_${name} PRIVATE ${definition})
    target_compile_options(pixgrid_resample_${name} PRIVATE ${PIXGRID_WARNINGS}
      ${PIXGRID_FLOAT_FLAGS} -fno-exceptions -fno-rtti)
    add_executable(resample_${name}_test tests/resample_test.cpp)
    target_link_libraries(resample_${name}_test PRIVATE pixgrid_resample_${name}
      GTest::gtest_main Threads::Threads)
    target_compile_options(resample_${name}_test PRIVATE ${PIXGRID_WARNINGS}
      ${PIXGRID_FLOAT_FLAGS})
    target_compile_definitions(resample_${name}_test PRIVATE ${PIXGRID_TEST_DEFINITIONS})
    add_test(NAME resample_${name} COMMAND resample_${name}_test)
    pixgrid_area_test(area_${name}_test pixgrid_resample_${name})
    pixgrid_threads_test(threads_${name}_test pixgrid_resample_${name})
  endfunction()
  # Races do not depend on the kernels: ThreadSanitizer runs one set.
  if(NOT PIXGRID_SANITIZE STREQUAL "thread")
    pixgrid_resample_variant(portable PIXGRID_PORTABLE)
    pixgrid_resample_variant(sse2 PIXGRID_NO_AVX2)
    if(PIXGRID_AVX512_SOURCES)
      pixgrid_resample_variant(avx2 PIXGRID_NO_AVX512 ${PIXGRID_AVX2_SOURCES})
    endif()
  endif()
endif()

# Everything below needs Tcl and Tk of the build's own system.
if(PIXGRID_RESAMPLER_ONLY)
  return()
endif()

# tclsh itself is not instrumented, so a sanitized library needs the
# sanitizer runtime preloaded; Tcl's and Tk's own allocations at exit are
# not this library's, so leaks are checked apart from this run.
set(PIXGRID_TCL_ENV PIXGRID_LIBRARY_DIR=${CMAKE_CURRENT_BINARY_DIR})
if(PIXGRID_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE PIXGRID_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND PIXGRID_TCL_ENV LD_PRELOAD=${PIXGRID_ASAN_RUNTIME}
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
    PIXGRID_SANITIZED=1)
endif()
# The tool's tests run in the resize_tool test below, beside this one.
add_test(NAME tcl
  COMMAND ${PIXGRID_WITH_DISPLAY} env ${PIXGRID_TCL_ENV}
    ${TCL_TCLSH} ${CMAKE_CURRENT_SOURCE_DIR}/tests/all.tcl -notfile resize.test)

# The tool built with the sanitizers, through its tests on real files.
if(PIXGRID_SANITIZE AND TARGET pixgrid-resize AND PIXGRID_TCL_MAJOR LESS 9)
  add_test(NAME resize_tool
    COMMAND ${PIXGRID_WITH_DISPLAY} env ${PIXGRID_TCL_ENV}
      ${TCL_TCLSH} ${CMAKE_CURRENT_SOURCE_DIR}/tests/all.tcl -file resize.test)
endif()

if(NOT PIXGRID_SANITIZE)
  add_test(NAME library_links
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/check-library.sh $<TARGET_FILE:pixgrid>)
  add_test(NAME install
    COMMAND ${PIXGRID_WITH_DISPLAY} sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/check-install.sh
      ${CMAKE_CURRENT_BINARY_DIR} ${TCL_TCLSH})
  # resize.test reads the tool's results back through the library, under
  # the tclsh on the PATH, the system's Tcl 8, which cannot load a build
  # for Tcl 9: the build for Tcl 8 tests the tool (the install check runs
  # the installed tool of each build).
  if(PIXGRID_TCL_MAJOR LESS 9)
    add_test(NAME resize_tool
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/check-resize.sh
        ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME pictures
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/check-pictures.sh
      ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR} ${TCL_TCLSH})
  find_program(VALGRIND valgrind)
  if(VALGRIND)
    add_test(NAME leaks
      COMMAND ${PIXGRID_WITH_DISPLAY} sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/check-leaks.sh
        ${VALGRIND} ${TCL_TCLSH} ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endif()

if(PIXGRID_TESTS)
  # The command procedure built against stand-in photo procedures.
  add_executable(command_test tests/command_test.cpp ${PIXGRID_TCL_SOURCES})
  set_source_files_properties(${PIXGRID_TCL_SOURCES} TARGET_DIRECTORY command_test
    PROPERTIES COMPILE_DEFINITIONS "USE_TCL_STUBS;USE_TK_STUBS")
  target_link_libraries(command_test PRIVATE pixgrid_resample
    ${TK_STUB_LIBRARY} ${TCL_STUB_LIBRARY} ${TCL_LIBRARY} GTest::gtest_main)
  target_include_directories(command_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/tcl)
  target_compile_options(command_test PRIVATE ${PIXGRID_WARNINGS})
  add_test(NAME command COMMAND command_test)
endif()
