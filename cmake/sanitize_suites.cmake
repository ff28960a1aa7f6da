# Registers a sanitized test program's tests with CTest one test suite to a
# process: `<suite>` runs `EXE --gtest_filter=<suite>.*`.  A sanitized process
# costs about a third of a second of start-up and leak check, which one
# process per test case paid some nine hundred times.  Run after each link:
#   cmake -DEXE=<program> -DPARAMS=<file> -P sanitize_suites.cmake
# PARAMS sets OUT (the CTest file to write), WORKDIR, LABELS, FILTERS,
# FILTER_OPTIONS and SLOW (`<suite>=<seconds>` for each slow test).
# FILTERS are GoogleTest filters whose tests run in processes of their own
# with FILTER_OPTIONS added to ASAN_OPTIONS (`<program>.filter<n>`); the
# suites leave them out.  SLOW gives the suites that hold slow tests their
# label `slow` and the tests' time as COST, so that they start first.
cmake_minimum_required(VERSION 3.25)
include(${PARAMS})
execute_process(COMMAND ${EXE} --gtest_list_tests
  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}${err}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with a dot, before any
  # "# TypeParam = ..." remark.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()

get_filename_component(program ${EXE} NAME)
set(exclude "")
if(FILTERS)
  list(JOIN FILTERS ":" exclude)
  set(exclude ":-${exclude}")
endif()
set(text "")
foreach(suite IN LISTS suites)
  string(APPEND text "add_test([=[${suite}]=] [==[${EXE}]==] [==[--gtest_filter=${suite}.*${exclude}]==])\n"
    "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] LABELS [==[${LABELS}]==])\n")
endforeach()
set(i 0)
foreach(filter opts IN ZIP_LISTS FILTERS FILTER_OPTIONS)
  math(EXPR i "${i} + 1")
  string(APPEND text "add_test([=[${program}.filter${i}]=] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([=[${program}.filter${i}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " LABELS [==[${LABELS}]==] ENVIRONMENT [==[ASAN_OPTIONS=${opts}]==])\n")
endforeach()
set(slow_suites "")
foreach(entry IN LISTS SLOW)
  if(entry MATCHES "^(.+)=([0-9]+)$" AND CMAKE_MATCH_1 IN_LIST suites)
    set(suite "${CMAKE_MATCH_1}")
    if(NOT DEFINED cost_${suite})
      set(cost_${suite} 0)
      list(APPEND slow_suites "${suite}")
    endif()
    math(EXPR cost_${suite} "${cost_${suite}} + ${CMAKE_MATCH_2}")
  endif()
endforeach()
foreach(suite IN LISTS slow_suites)
  string(APPEND text "set_tests_properties([=[${suite}]=] PROPERTIES COST ${cost_${suite}}"
    " LABELS [==[${LABELS};slow]==])\n")
endforeach()
file(WRITE ${OUT} "${text}")
