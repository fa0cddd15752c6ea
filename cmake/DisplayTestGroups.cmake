# Run by CTest when it starts (a test include file of sorvanite_add_test_suite): registers a display
# suite's tests, one CTest test per GoogleTest test suite ("MainWindowTest.*"), each run in one
# process on one display. Most of a display test's cost is the process around it (its Xvfb and
# session bus, GTK's and WebKit's start, the leak check at its end), so a suite's tests share it.
# The test suites named in SUITES_OF_THEIR_OWN still get a process per test: theirs need a fresh
# home folder or session bus.
#
# Variables set by the including file:
#   TEST_EXECUTABLE       the suite's executable
#   TEST_EMULATOR         the command list that runs it (env ... with-display.sh)
#   TEST_LABEL            the CTest label
#   TEST_TIMEOUT          seconds allowed to one test; a group gets that per test, up to GROUP_TIMEOUT
#   GROUP_TIMEOUT         seconds allowed to a group of tests
#   SUITES_OF_THEIR_OWN   GoogleTest test suites whose tests each run in a process of their own
#   CACHE_FILE            where the registration is kept until the executable changes
#   INCLUDING_FILE        the file that set these (a change to it registers the tests anew)

function(sorvanite_list_display_tests out_suites)
  execute_process(
    COMMAND ${TEST_EMULATOR} "${TEST_EXECUTABLE}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 120)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Could not list the tests of ${TEST_EXECUTABLE} (${status}):\n${listing}\n${errors}")
  endif()
  # A test suite's line is its name and a dot, maybe followed by a comment ("  # TypeParam = ...");
  # its tests follow, indented.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(tests_of_${suite} "")
    elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)( +#.*)?$")
      list(APPEND tests_of_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  foreach(suite IN LISTS suites)
    set(tests_of_${suite} "${tests_of_${suite}}" PARENT_SCOPE)
  endforeach()
  set(${out_suites} "${suites}" PARENT_SCOPE)
endfunction()

# One add_test() line, in the bracket quoting that keeps any character of a name or argument; the
# test's name is the GoogleTest filter it runs. Its cost, the number of tests it runs, orders the
# run where CTest has no times of an earlier run (a fresh clone, CI): CTest starts the most costly
# tests first, so the largest groups start at once, beside each other and beside the other suites'
# short tests, instead of last, when one long group would run on alone.
function(sorvanite_display_test_line out name timeout count)
  set(command "")
  foreach(word IN LISTS TEST_EMULATOR ITEMS "${TEST_EXECUTABLE}" "--gtest_filter=${name}")
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(${out} "add_test([==[${name}]==]${command})
set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${TEST_LABEL}]==] TIMEOUT ${timeout} COST ${count})
" PARENT_SCOPE)
endfunction()

function(sorvanite_write_display_tests)
  sorvanite_list_display_tests(suites)
  set(registration "")
  foreach(suite IN LISTS suites)
    set(tests "${tests_of_${suite}}")
    list(FIND SUITES_OF_THEIR_OWN "${suite}" own)
    if(NOT own EQUAL -1)
      foreach(test IN LISTS tests)
        sorvanite_display_test_line(line "${suite}.${test}" ${TEST_TIMEOUT} 1)
        string(APPEND registration "${line}")
      endforeach()
      continue()
    endif()
    list(LENGTH tests count)
    math(EXPR timeout "${TEST_TIMEOUT} * ${count}")
    if(timeout GREATER GROUP_TIMEOUT)
      set(timeout ${GROUP_TIMEOUT})
    endif()
    sorvanite_display_test_line(line "${suite}.*" ${timeout} ${count})
    string(APPEND registration "${line}")
  endforeach()
  file(WRITE "${CACHE_FILE}" "${registration}")
endfunction()

if(NOT EXISTS "${TEST_EXECUTABLE}")
  add_test("${TEST_LABEL}_NOT_BUILT" "${TEST_LABEL}_NOT_BUILT")
  return()
endif()
if(NOT EXISTS "${CACHE_FILE}"
   OR "${TEST_EXECUTABLE}" IS_NEWER_THAN "${CACHE_FILE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${CACHE_FILE}"
   OR "${INCLUDING_FILE}" IS_NEWER_THAN "${CACHE_FILE}")
  sorvanite_write_display_tests()
endif()
include("${CACHE_FILE}")
