# Fails when two include folders of one target hold a header of the same
# relative name: the target would get whichever folder comes first.
#
#   cmake -DLIST=<file> -DSOURCE_DIR=<dir> [-DBINARY_DIR=<dir>] -P check_include_names.cmake
#       LIST holds one line per target, "<target>=<include folders>" (a CMake
#       list).  Only folders inside SOURCE_DIR count, and none inside
#       BINARY_DIR: system folders and generated ones are not the project's.
#   cmake -DPLANT=<dir> -P check_include_names.cmake
#       Self-test: plants a small tree with one duplicate under <dir>, runs
#       the check on it and fails unless the check fails naming exactly that
#       duplicate.

cmake_minimum_required(VERSION 3.25)

if(DEFINED PLANT)
  file(REMOVE_RECURSE ${PLANT})
  foreach(f a/vexil/dup.h b/vexil/dup.h a/vexil/only_a.h c/vexil/only_c.h c/other/dup.h)
    file(WRITE ${PLANT}/src/${f} "#pragma once\n")
  endforeach()
  # "dup" sees a and b (vexil/dup.h twice); "clean" sees a and c, which share
  # a file name but not a relative name; "outside" names a folder outside the
  # source tree, which is not looked at.
  file(WRITE ${PLANT}/list.txt
    "dup=${PLANT}/src/a;${PLANT}/src/b\n"
    "clean=${PLANT}/src/a;${PLANT}/src/c\n"
    "outside=${PLANT}/src/a;${PLANT}/elsewhere/a\n")
  file(WRITE ${PLANT}/elsewhere/a/vexil/dup.h "#pragma once\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DLIST=${PLANT}/list.txt -DSOURCE_DIR=${PLANT}/src
            -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX MATCHALL "include name [^\n]*" found "${out}")
  set(expected "include name vexil/dup.h of target dup is in ${PLANT}/src/a and ${PLANT}/src/b")
  if(rc EQUAL 0 OR NOT found STREQUAL expected)
    message(FATAL_ERROR "The check missed the planted duplicate or reported another:\n"
                        "exit ${rc}\n${out}")
  endif()
  message(STATUS "The planted duplicate was caught: ${found}")
  return()
endif()

foreach(v LIST SOURCE_DIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_include_names: ${v} is not set")
  endif()
endforeach()

# The headers of one folder, as names relative to it; each folder is
# looked through once however many targets see it.
function(headers_of dir out)
  string(MD5 key "${dir}")
  get_property(known GLOBAL PROPERTY headers_${key} SET)
  if(NOT known)
    file(GLOB_RECURSE found RELATIVE ${dir} ${dir}/*.h ${dir}/*.hh ${dir}/*.hpp ${dir}/*.hxx)
    set_property(GLOBAL PROPERTY headers_${key} "${found}")
  endif()
  get_property(headers GLOBAL PROPERTY headers_${key})
  set(${out} "${headers}" PARENT_SCOPE)
endfunction()

# One target's folders; `failures` is raised by the duplicates found.  The
# owner of each name is a variable of this call, so every target starts
# afresh.
function(check_target target dirs)
  set(seen "")
  foreach(dir IN LISTS dirs)
    cmake_path(NORMAL_PATH dir)
    string(REGEX REPLACE "/$" "" dir "${dir}")
    cmake_path(IS_PREFIX SOURCE_DIR ${dir} NORMALIZE inside)
    if(NOT inside OR NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    if(DEFINED BINARY_DIR)
      cmake_path(IS_PREFIX BINARY_DIR ${dir} NORMALIZE generated)
      if(generated)
        continue()
      endif()
    endif()
    # One folder named twice in a target is one folder.
    if(dir IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dir})
    headers_of(${dir} headers)
    foreach(h IN LISTS headers)
      string(MD5 key "${h}")
      if(DEFINED owner_${key})
        message(NOTICE "include name ${h} of target ${target} is in ${owner_${key}} and ${dir}")
        math(EXPR failures "${failures} + 1")
      else()
        set(owner_${key} ${dir})
      endif()
    endforeach()
  endforeach()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

file(STRINGS ${LIST} lines)
set(failures 0)
set(targets 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^=]+)=(.*)$")
    continue()
  endif()
  math(EXPR targets "${targets} + 1")
  check_target(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

if(targets EQUAL 0)
  message(FATAL_ERROR "check_include_names: no targets in ${LIST}")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include name(s) defined twice")
endif()
message(STATUS "${targets} targets, no include name defined twice")
