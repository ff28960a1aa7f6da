# vx_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
# A GoogleTest executable registered with CTest, its tests carrying LABELS.  Every test runs headless:
# SDL's dummy drivers and Qt's offscreen platform, set by the test entry
# (vx_test_main.cpp) where the environment does not choose otherwise.
set(VX_TEST_ENV
  SDL_VIDEODRIVER=dummy
  SDL_AUDIODRIVER=dummy
  QT_QPA_PLATFORM=offscreen
  SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1
  VX_NETPLAY_BROADCAST=127.0.0.1)

# A test program of several sources compiles them in batches of up to
# eight, one translation unit each (CMake's unity build): most of a test
# source's compile is the headers and templates it shares with its
# neighbours.  Sources of one program therefore keep their file-local
# helpers apart by name.
set(VEXIL_TEST_UNITY ON CACHE BOOL "Test programs compile their sources in batches")

# Test sources are optimised for the debugger (-Og) rather than for speed:
# what they run fast is the libraries' code, built as usual; -Og compiles
# them in about two thirds of the time.  Benchmarks keep the build's own level.
set(VEXIL_TEST_OPTIMIZE -Og CACHE STRING "Optimisation of test sources (empty: the build type's)")
set(VX_TEST_OPTIONS "")
if(VEXIL_TEST_OPTIMIZE)
  set(VX_TEST_OPTIONS $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:RelWithDebInfo,Release>>:${VEXIL_TEST_OPTIMIZE}>)
endif()
# A fuzzing build gives everything the fuzzers' coverage hooks.  Test sources
# are never fuzzed: without the hooks they compile about a tenth faster.
if(VEXIL_FUZZ)
  list(APPEND VX_TEST_OPTIONS $<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=fuzzer-no-link>)
endif()

# GoogleTest and the standard headers that test sources lean on are parsed
# once, into a precompiled header that every test program shares: parsing
# them took about a third of each test source's compile.  A source that
# cannot use it (different flags) still builds, from the header text;
# -Winvalid-pch makes that a warning.
set(VEXIL_TEST_PCH ON CACHE BOOL "Test programs share one precompiled header")
if(VEXIL_TEST_PCH AND NOT TARGET vx_test_pch)
  set(VX_TEST_PCH_HEADERS
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <optional> <random> <set> <sstream>
    <string> <string_view> <thread> <unordered_map> <utility> <vector>)
  add_library(vx_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/vx_test_pch.cpp)
  target_link_libraries(vx_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(vx_test_pch PRIVATE ${VX_TEST_PCH_HEADERS})
  # GCC's precompiled header loses the system-header standing of the headers
  # in it, so the flow warnings that the standard library's own inlined code
  # is known to set off falsely (std::string concatenation "out of bounds",
  # and the like) would be reported against the test.  Test sources built
  # with the shared header do without those; libraries and programs keep them.
  set(VX_TEST_PCH_OPTIONS "")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(VX_TEST_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
      -Wno-restrict -Wno-maybe-uninitialized -Wno-free-nonheap-object -Wno-use-after-free
      -Wno-dangling-pointer)
  endif()
  target_compile_options(vx_test_pch PRIVATE ${VX_TEST_PCH_OPTIONS} ${VX_TEST_OPTIONS})
endif()

# The test entry is one object that every test program links.
if(NOT TARGET vx_test_main)
  add_library(vx_test_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/vx_test_main.cpp)
  target_link_libraries(vx_test_main PRIVATE GTest::gtest GTest::gmock)
  if(TARGET vx_test_pch)
    target_precompile_headers(vx_test_main REUSE_FROM vx_test_pch)
    target_compile_options(vx_test_main PRIVATE ${VX_TEST_PCH_OPTIONS})
  endif()
  target_compile_options(vx_test_main PRIVATE ${VX_TEST_OPTIONS})
endif()

# Slow tests: cmake/slow_tests.txt names every test that takes more than
# 20 s on an idle machine, with its time.  Each one gets the label `slow`
# (`ctest -LE slow` runs the rest) and its time as COST, so that CTest starts
# the long ones first even in a fresh build.  build_SlowTestsLabelled checks
# the list against the times of the last run (cmake/check_slow_tests.py).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/slow_tests.txt vx_slow_lines REGEX "^[^#]")
set(VX_SLOW_TESTS "")
set(VX_SLOW_SECONDS "")
foreach(line IN LISTS vx_slow_lines)
  if(line MATCHES "^([^ \t]+)[ \t]+([0-9]+)[ \t]*$")
    list(APPEND VX_SLOW_TESTS "${CMAKE_MATCH_1}")
    list(APPEND VX_SLOW_SECONDS "${CMAKE_MATCH_2}")
  else()
    message(FATAL_ERROR "cmake/slow_tests.txt: not \"<test> <seconds>\": ${line}")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/slow_tests.txt)

# The slow tests among those GoogleTest finds in program `name` (listed in
# the CTest variables `lists` once discovered) get `labels` and `slow`.
# This runs in CTest, after the discovered tests are added.
function(_vx_label_discovered_slow_tests name labels lists)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_slow_tests.cmake)
  set(text "set(_vx_found)\n")
  foreach(l IN LISTS lists)
    string(APPEND text "list(APPEND _vx_found \${${l}})\n")
  endforeach()
  list(APPEND labels slow)
  foreach(t secs IN ZIP_LISTS VX_SLOW_TESTS VX_SLOW_SECONDS)
    if(t MATCHES "\\.")
      string(APPEND text "list(FIND _vx_found [=[${t}]=] _vx_at)\nif(NOT _vx_at EQUAL -1)\n"
        "  set_tests_properties([=[${t}]=] PROPERTIES LABELS \"${labels}\" COST ${secs})\nendif()\n")
    endif()
  endforeach()
  file(WRITE ${script} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# Tests added with add_test in the folder get theirs once the folder is read.
function(_vx_label_plain_slow_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t secs IN ZIP_LISTS VX_SLOW_TESTS VX_SLOW_SECONDS)
    if(t IN_LIST tests)
      set_property(TEST ${t} APPEND PROPERTY LABELS slow)
      set_tests_properties(${t} PROPERTIES COST ${secs})
    endif()
  endforeach()
endfunction()

function(vx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vx_test_main)
  target_compile_options(${name} PRIVATE ${VX_TEST_OPTIONS})
  if(VEXIL_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A batch includes the sources, so GCC takes a fixture in a source's
    # anonymous namespace for one declared in a header.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(TARGET vx_test_pch)
    # Libraries from outside (pkg-config, Qt) bring flags of their own
    # (-D_REENTRANT, -fPIC) that a precompiled header must be built with:
    # such a program gets one of its own.
    set(shared ON)
    foreach(lib IN LISTS T_LIBS)
      if(lib MATCHES "^(PkgConfig|Qt6)::")
        set(shared OFF)
      endif()
    endforeach()
    if(shared)
      target_precompile_headers(${name} REUSE_FROM vx_test_pch)
    else()
      target_precompile_headers(${name} PRIVATE ${VX_TEST_PCH_HEADERS})
    endif()
    target_compile_options(${name} PRIVATE ${VX_TEST_PCH_OPTIONS})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(VEXIL_SANITIZE)
    # Whether the program runs module code is known once its folder has
    # added its dependencies.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _vx_sanitized_test [[${name}]])")
  elseif(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
    _vx_label_discovered_slow_tests(${name} "${T_LABELS}" ${name}_TESTS)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    _vx_label_discovered_slow_tests(${name} "" ${name}_TESTS)
  endif()
  get_property(deferred DIRECTORY PROPERTY VX_SLOW_LABELS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY VX_SLOW_LABELS_DEFERRED ON)
    cmake_language(DEFER CALL _vx_label_plain_slow_tests)
  endif()
endfunction()

# Sanitizer builds (VEXIL_SANITIZE): a test program that depends on a module
# runs freestanding module code below 2 GB with its own fault handlers, which
# the sanitizers' run-time cannot share; it is not built.  Every other test
# program joins the target vx_sanitize_tests, its tests carry the label
# `sanitize`, and it gets the sanitizers' default options compiled in
# (vx_sanitizer_options.cpp), so that it behaves the same run by hand.
#
# The sanitizer pass covers what reads outside bytes and what runs the
# libraries' own logic.  The programs below only drive a window system (Qt's
# back end of Tessaplot, whose logic tessaplot_tests and tessaplot_core_tests
# run on the fake back end, and whose files the fuzz targets read; screenshots
# from an X server): they stay out of it, and run in the plain build only.
set(VX_SANITIZE_LEAVE_OUT
  tessaplot_qt_tests tessaplot_qt_editor_tests tessaplot_level_qt_tests tessaplot_e2e_tests
  gfx2d_x11_tests)
function(_vx_sanitized_test name)
  if(name IN_LIST VX_SANITIZE_LEAVE_OUT)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  get_target_property(deps ${name} MANUALLY_ADDED_DEPENDENCIES)
  foreach(dep IN LISTS deps)
    if(TARGET ${dep})
      get_target_property(container ${dep} VX_CONTAINER)
      get_target_property(object ${dep} VX_MODULE_OBJECT)
      if(container OR object)
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
        return()
      endif()
    endif()
  endforeach()
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/vx_sanitizer_options.cpp)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/cmake/vx_sanitizer_options.cpp TARGET_DIRECTORY ${name}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_compile_definitions(${name} PRIVATE
    VX_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/testing/sanitizers/lsan.supp")
  # One CTest test per test suite (cmake/sanitize_suites.cmake), written
  # after each link from the program's own list of its tests.
  get_target_property(filters ${name} VX_SANITIZE_FILTERS)
  get_target_property(options ${name} VX_SANITIZE_FILTER_OPTIONS)
  if(NOT filters)
    set(filters "")
    set(options "")
  endif()
  set(slow "")
  foreach(t secs IN ZIP_LISTS VX_SLOW_TESTS VX_SLOW_SECONDS)
    if(t MATCHES "^(.+)\\.[^.]+$")
      list(APPEND slow "${CMAKE_MATCH_1}=${secs}")
    endif()
  endforeach()
  set(params ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_params.cmake)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  file(WRITE ${params}
    "set(OUT [==[${ctest_file}]==])\nset(WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "set(LABELS sanitize)\nset(FILTERS [==[${filters}]==])\nset(FILTER_OPTIONS [==[${options}]==])\n"
    "set(SLOW [==[${slow}]==])\n")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DPARAMS=${params}
            -P ${CMAKE_SOURCE_DIR}/cmake/sanitize_suites.cmake
    BYPRODUCTS ${ctest_file} VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${ctest_file}]==])\n  include([==[${ctest_file}]==])\nelse()\n"
    "  add_test([=[${name}_NOT_BUILT]=] [=[${name}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  if(NOT TARGET vx_sanitize_tests)
    add_custom_target(vx_sanitize_tests)
  endif()
  add_dependencies(vx_sanitize_tests ${name})
endfunction()

# vx_sanitize_test_options(TARGET FILTER OPTIONS)
# Tests of TARGET matching the GoogleTest FILTER run with OPTIONS (colon
# separated) added to ASAN_OPTIONS in sanitizer builds; e.g. a test that
# asks for more memory than there is, to see the runtime refuse it, needs
# allocator_may_return_null=1.  Nothing in other builds.
function(vx_sanitize_test_options target filter opts)
  set_property(TARGET ${target} APPEND PROPERTY VX_SANITIZE_FILTERS "${filter}")
  set_property(TARGET ${target} APPEND PROPERTY VX_SANITIZE_FILTER_OPTIONS "${opts}")
endfunction()

# vx_add_benchmark(NAME SOURCES src... [LIBS lib...])
# Google Benchmark programs are built with everything else; CTest runs each
# once with a tiny minimum time so CI notices when one breaks.  Real figures
# come from running the program by hand.
function(vx_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  # The README's benchmark table is checked against this list.
  set_property(GLOBAL APPEND PROPERTY VX_BENCHMARKS ${name})
  add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.001)
  set_tests_properties(${name}.smoke PROPERTIES ENVIRONMENT "${VX_TEST_ENV}" LABELS bench)
endfunction()
