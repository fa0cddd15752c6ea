# The LeakSanitizer options of the display suites: the suppressions of WebKitGTK's and GTK's own
# libraries, and stacks unwound through those libraries (they keep no frame pointers), so that a
# suppression can name the library constructor a block came from. Ten frames reach the loader
# from any constructor's allocation; unwinding the default thirty on every allocation made the
# display tests three times slower, since GTK and WebKit allocate deep in their call chains.
set(SORVANITE_DISPLAY_LSAN_OPTIONS
  "suppressions=${CMAKE_SOURCE_DIR}/tests/shields-webkit/lsan-suppressions.txt:fast_unwind_on_malloc=0:malloc_context_size=10")

# sorvanite_add_test_suite(<label> [DISPLAY] [LIBRARIES <libraries>...]): one GoogleTest
# executable from tests/<label>/*.cpp, linked to <libraries> (sorvanite_core when none are named)
# and registered with CTest under the label <label>. DISPLAY is for suites that need a display:
# each test runs under scripts/with-display.sh (its own Xvfb, a temporary home and XDG folders),
# and any GLib or GTK warning or critical fails it (tests/display).
function(sorvanite_add_test_suite label)
  cmake_parse_arguments(PARSE_ARGV 1 suite_option "DISPLAY" "" "LIBRARIES")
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
  if(NOT suite_option_DISPLAY)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${label}
                 ENVIRONMENT "SORVANITE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
    return()
  endif()
  # A GLib or GTK warning or critical fails the test in which it was reported.
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/display/ToolkitWarnings.cpp)
  set(suppressions ${CMAKE_CURRENT_SOURCE_DIR}/shields-webkit)
  # The variables go on the emulator's command line: gtest_discover_tests flattens an ENVIRONMENT
  # list of several entries, and the tests would then run without them.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;SORVANITE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;LSAN_OPTIONS=${SORVANITE_DISPLAY_LSAN_OPTIONS};UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${suppressions}/ubsan-suppressions.txt;${CMAKE_SOURCE_DIR}/scripts/with-display.sh")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label}
               TIMEOUT 300)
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
