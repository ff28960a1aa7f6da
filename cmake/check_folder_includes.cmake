# Fails when the sources of one folder include a header of another folder
# they must not depend on (the other way round is allowed): both folders
# build into one library, so the include paths alone cannot keep them apart.
#
#   cmake -DFROM=<dir> -DTO=<dir> -P check_folder_includes.cmake
#       Every source and header of FROM outside its tests/ is read; an
#       include names a header of TO (outside TO's tests/) when it is that
#       header's name relative to TO's include/, src/ or platform/ folder,
#       or a path ending in that name ("../../input/src/x.h").
#   cmake -DPLANT=<dir> -P check_folder_includes.cmake
#       Self-test: plants two small folders under <dir>, the first including
#       the second's headers twice (a public name, a relative path) beside
#       includes that must pass, and fails unless exactly those two are
#       reported.

cmake_minimum_required(VERSION 3.25)

if(DEFINED PLANT)
  file(REMOVE_RECURSE ${PLANT})
  file(WRITE ${PLANT}/to/include/vexil/dev.h "#pragma once\n")
  file(WRITE ${PLANT}/to/src/dev_internal.h "#pragma once\n")
  file(WRITE ${PLANT}/to/tests/support.h "#pragma once\n")
  file(WRITE ${PLANT}/from/include/vexil/own.h "#pragma once\n")
  file(WRITE ${PLANT}/from/src/public.cpp "#include <cstdint>\n  #  include \"vexil/dev.h\"\n")
  file(WRITE ${PLANT}/from/src/private.h "#pragma once\n#include \"../../to/src/dev_internal.h\"\n")
  # Names that only look alike, a commented include, and the folder's tests
  # (not looked at) pass.
  file(WRITE ${PLANT}/from/src/clean.cpp
    "#include \"vexil/own.h\"\n#include \"dev.h\"\n#include <linux/dev_internal_x.h>\n"
    "// #include \"vexil/dev.h\"\n#include \"support.h\"\n")
  file(WRITE ${PLANT}/from/tests/test.cpp "#include \"vexil/dev.h\"\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DFROM=${PLANT}/from -DTO=${PLANT}/to -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX MATCHALL "[^\n]* includes [^\n]*" found "${out}")
  list(SORT found)
  set(expected
    "${PLANT}/from/src/private.h includes ../../to/src/dev_internal.h, a header of ${PLANT}/to"
    "${PLANT}/from/src/public.cpp includes vexil/dev.h, a header of ${PLANT}/to")
  if(rc EQUAL 0 OR NOT found STREQUAL expected)
    message(FATAL_ERROR "The check missed the planted includes or reported others:\n"
                        "exit ${rc}\n${out}")
  endif()
  message(STATUS "The planted includes were caught")
  return()
endif()

foreach(v FROM TO)
  if(NOT DEFINED ${v} OR NOT IS_DIRECTORY ${${v}})
    message(FATAL_ERROR "check_folder_includes: ${v} is not a folder")
  endif()
endforeach()

# TO's header names as its include folders make them visible.
set(names "")
foreach(root include src platform)
  file(GLOB_RECURSE found RELATIVE ${TO}/${root} ${TO}/${root}/*.h ${TO}/${root}/*.hpp)
  list(APPEND names ${found})
endforeach()
if(names STREQUAL "")
  message(FATAL_ERROR "check_folder_includes: ${TO} has no headers")
endif()

file(GLOB_RECURSE sources RELATIVE ${FROM} ${FROM}/*.h ${FROM}/*.hpp ${FROM}/*.cpp ${FROM}/*.cc)
list(FILTER sources EXCLUDE REGEX "(^|/)tests/")
set(failures 0)
foreach(source IN LISTS sources)
  file(STRINGS ${FROM}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" included "${line}")
    foreach(name IN LISTS names)
      string(LENGTH "/${name}" tail)
      string(LENGTH "${included}" length)
      set(ending "")
      if(length GREATER_EQUAL tail)
        math(EXPR from "${length} - ${tail}")
        string(SUBSTRING "${included}" ${from} -1 ending)
      endif()
      if(included STREQUAL name OR ending STREQUAL "/${name}")
        message(NOTICE "${FROM}/${source} includes ${included}, a header of ${TO}")
        math(EXPR failures "${failures} + 1")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) of ${TO}'s headers in ${FROM}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of ${FROM}, none includes a header of ${TO}")
