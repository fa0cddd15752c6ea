# The LeakSanitizer options of the display suites: the suppressions of WebKitGTK's and GTK's own
# libraries, and stacks unwound through those libraries (they keep no frame pointers), so that a
# suppression can name the library constructor a block came from. Ten frames reach the loader
# from any constructor's allocation; unwinding the default thirty on every allocation made the
# display tests three times slower, since GTK and WebKit allocate deep in their call chains.
set(SORVANITE_DISPLAY_LSAN_OPTIONS
  "suppressions=${CMAKE_SOURCE_DIR}/tests/shields-webkit/lsan-suppressions.txt:fast_unwind_on_malloc=0:malloc_context_size=10")

# sorvanite_add_test_suite(<label> [DISPLAY] [LIBRARIES <libraries>...]
#                          [SUITES_OF_THEIR_OWN <GoogleTest test suites>...]
#                          [PRECOMPILED_HEADERS <headers>...]): one GoogleTest
# executable from tests/<label>/*.cpp, linked to <libraries> (sorvanite_core when none are named)
# and registered with CTest under the label <label>, a CTest test per test.
#
# With SORVANITE_PRECOMPILED_TEST_HEADERS (test.sh), the headers named in PRECOMPILED_HEADERS,
# which most of the suite's sources read, are compiled once for the suite instead of once per source.
#
# DISPLAY is for suites that need a display: they run under scripts/with-display.sh (a fresh Xvfb,
# session bus and temporary home per process), any GLib or GTK warning or critical fails the test
# that reported it (tests/display), and the tests of one GoogleTest test suite share a process
# (cmake/DisplayTestGroups.cmake), except the suites named in SUITES_OF_THEIR_OWN. A display test
# spends much of its time waiting (for a web process, a loopback peer, a frame): it claims one
# processor, where the other suites' tests claim two (see test.sh).
function(sorvanite_add_test_suite label)
  cmake_parse_arguments(PARSE_ARGV 1 suite_option "DISPLAY" "" "LIBRARIES;SUITES_OF_THEIR_OWN;PRECOMPILED_HEADERS")
  file(GLOB_RECURSE suite_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${label}/*.cpp)
  if(NOT suite_sources)
    return()
  endif()
  if(NOT suite_option_LIBRARIES)
    set(suite_option_LIBRARIES sorvanite_core)
  endif()
  set(target sorvanite_tests_${label})
  add_executable(${target} ${suite_sources})
  target_link_libraries(${target} PRIVATE ${suite_option_LIBRARIES} sorvanite_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${target} PRIVATE ${SORVANITE_TEST_CODE_OPTIONS})
  if(suite_option_PRECOMPILED_HEADERS)
    sorvanite_precompile_test_headers(${target} ${suite_option_PRECOMPILED_HEADERS})
  endif()
  if(NOT suite_option_DISPLAY)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${label}
                 PROCESSORS 2
                 ENVIRONMENT "SORVANITE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
    return()
  endif()
  # A GLib or GTK warning or critical fails the test in which it was reported.
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/display/ToolkitWarnings.cpp)
  set(suppressions ${CMAKE_CURRENT_SOURCE_DIR}/shields-webkit)
  set(emulator env "SORVANITE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data"
      "LSAN_OPTIONS=${SORVANITE_DISPLAY_LSAN_OPTIONS}"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${suppressions}/ubsan-suppressions.txt"
      ${CMAKE_SOURCE_DIR}/scripts/with-display.sh)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT "set(TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(TEST_EMULATOR [==[${emulator}]==])
set(TEST_LABEL ${label})
set(TEST_TIMEOUT 300)
set(GROUP_TIMEOUT 900)
set(SUITES_OF_THEIR_OWN [==[${suite_option_SUITES_OF_THEIR_OWN}]==])
set(CACHE_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake]==])
set(INCLUDING_FILE [==[${include_file}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/DisplayTestGroups.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# sorvanite_precompile_test_headers(<target> <headers>...): with SORVANITE_PRECOMPILED_TEST_HEADERS,
# <target> compiles <headers> once and every source of it starts from them. Off, each source reads
# what it includes itself, as in the Release build, which checks that every source includes what
# it uses.
function(sorvanite_precompile_test_headers target)
  if(SORVANITE_PRECOMPILED_TEST_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# sorvanite_add_benchmark(<name>): one Google Benchmark program from bench/<name>/*.cpp.
function(sorvanite_add_benchmark name)
  file(GLOB_RECURSE bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT bench_sources)
    return()
  endif()
  add_executable(bench_${name} ${bench_sources})
  target_link_libraries(bench_${name} PRIVATE sorvanite_core benchmark::benchmark)
  target_include_directories(bench_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(bench_${name} PRIVATE SORVANITE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()
