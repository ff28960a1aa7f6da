# Registers a sanitized test program's tests with CTest one test suite to a
# process, with the label `sanitize`: `<suite>` runs
# `EXE --gtest_filter=<suite>.*`.  Run after each link:
#   cmake -DEXE=<program> -DPARAMS=<file> -P sanitize_suites.cmake
# PARAMS sets OUT (the CTest file to write), WORKDIR, FILTERS and
# FILTER_OPTIONS: GoogleTest filters whose tests run in processes of their
# own with FILTER_OPTIONS added to ASAN_OPTIONS (`<program>.filter<n>`); the
# suites leave them out.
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
    "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] LABELS sanitize)\n")
endforeach()
set(i 0)
foreach(filter opts IN ZIP_LISTS FILTERS FILTER_OPTIONS)
  math(EXPR i "${i} + 1")
  string(APPEND text "add_test([=[${program}.filter${i}]=] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([=[${program}.filter${i}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " LABELS sanitize ENVIRONMENT [==[ASAN_OPTIONS=${opts}]==])\n")
endforeach()
file(WRITE ${OUT} "${text}")
