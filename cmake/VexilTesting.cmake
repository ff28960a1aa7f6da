# Test and benchmark programs.
#
#   vx_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
#       A GoogleTest program; CTest lists each of its tests as `Suite.Test`,
#       carrying LABELS.  (A test that runs a game module: vx_add_module_test
#       in VexilModule.cmake.  A test of a whole program: add_test.)
#   vx_sanitize_test_options(TARGET FILTER OPTIONS)
#       ASAN_OPTIONS for some of a program's tests in sanitizer builds.
#   vx_add_benchmark(NAME SOURCES src... [LIBS lib...])
#       A Google Benchmark program, run briefly by CTest.
#   ${VX_ON_XVFB} <command...>
#       In an add_test COMMAND: the command on a private Xvfb server (set
#       where Xvfb is installed; test with if(VX_ON_XVFB)).
#
# Tests that take long carry the label `slow` when they are named in
# cmake/slow_tests.txt: see cmake/slow_tests.cmake.  Every test runs
# headless: the test entry (vx_test_main.cpp) picks SDL's dummy drivers and
# Qt's offscreen platform where the environment does not choose otherwise.
find_program(VX_XVFB Xvfb)
if(VX_XVFB)
  set(VX_ON_XVFB bash ${CMAKE_SOURCE_DIR}/cmake/run_on_xvfb.sh)
endif()
# The one list of that environment: programs and benchmarks that CTest
# starts get it as theirs; the test entry sets each variable the caller left
# unset.  The broadcast list keeps game browsing on this machine.
set(VX_TEST_ENV
  SDL_VIDEODRIVER=dummy
  SDL_AUDIODRIVER=dummy
  QT_QPA_PLATFORM=offscreen
  SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1
  VX_NETPLAY_BROADCAST=127.0.0.1)

function(vx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vx_test_main ${T_LIBS} GTest::gtest GTest::gmock)
  _vx_test_optimize(${name})
  _vx_test_unity(${name})
  _vx_test_pch(${name} "${T_LIBS}")
  if(VEXIL_SANITIZE)
    # Whether the program runs module code is known once its folder has
    # added its dependencies.  (EVAL: the name now, not at the folder's end.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _vx_test_sanitized [[${name}]])")
  else()
    _vx_test_discover(${name} "${T_LABELS}")
  endif()
endfunction()

# --- the steps of vx_add_test ---

# Test sources are optimised for the debugger (-Og) rather than for speed:
# what they run fast is the libraries' code, built as usual; -Og compiles
# them in about two thirds of the time.  Benchmarks keep the build's own level.
# A fuzzing build gives everything the fuzzers' coverage hooks; test sources
# are never fuzzed, and without the hooks they compile about a tenth faster.
# (VX_TEST_OPTIONS also serves a test program built by hand.)
set(VEXIL_TEST_OPTIMIZE -Og CACHE STRING "Optimisation of test sources (empty: the build type's)")
set(VX_TEST_OPTIONS "")
if(VEXIL_TEST_OPTIMIZE)
  set(VX_TEST_OPTIONS $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:RelWithDebInfo,Release>>:${VEXIL_TEST_OPTIMIZE}>)
endif()
if(VEXIL_FUZZ)
  list(APPEND VX_TEST_OPTIONS $<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=fuzzer-no-link>)
endif()
function(_vx_test_optimize target)
  target_compile_options(${target} PRIVATE ${VX_TEST_OPTIONS})
endfunction()

# A test program of several sources compiles them in batches of up to
# eight, one translation unit each (CMake's unity build): most of a test
# source's compile is the headers and templates it shares with its
# neighbours.  Sources of one program therefore keep their file-local
# helpers apart by name.
set(VEXIL_TEST_UNITY ON CACHE BOOL "Test programs compile their sources in batches")
function(_vx_test_unity target)
  if(NOT VEXIL_TEST_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # A batch includes the sources, so GCC takes a fixture in a source's
  # anonymous namespace for one declared in a header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# GoogleTest and the standard headers that test sources lean on are parsed
# once, into a precompiled header that every test program shares (vx_test_pch
# below): parsing them took about a third of each test source's compile.
# Libraries from outside (pkg-config, Qt) bring flags of their own
# (-D_REENTRANT, -fPIC) that a precompiled header must be built with: a
# program linking one gets a header of its own.  A source that cannot use
# the header still builds, from the header text; -Winvalid-pch warns of it.
set(VEXIL_TEST_PCH ON CACHE BOOL "Test programs share one precompiled header")
set(VX_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <array> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <filesystem>
  <fstream> <functional> <map> <memory> <optional> <random> <set> <sstream>
  <string> <string_view> <thread> <unordered_map> <utility> <vector>)
# GCC's precompiled header loses the system-header standing of the headers in
# it, so the flow warnings that the standard library's own inlined code is
# known to set off falsely (std::string concatenation "out of bounds", and
# the like) would be reported against the test.  Test sources built with the
# header do without those; libraries and programs keep them.
set(VX_TEST_PCH_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VX_TEST_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
    -Wno-restrict -Wno-maybe-uninitialized -Wno-free-nonheap-object -Wno-use-after-free
    -Wno-dangling-pointer)
endif()
function(_vx_test_pch target libs)
  if(NOT VEXIL_TEST_PCH)
    return()
  endif()
  if(libs MATCHES "(^|;)(PkgConfig|Qt6)::")
    target_precompile_headers(${target} PRIVATE ${VX_TEST_PCH_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM vx_test_pch)
  endif()
  target_compile_options(${target} PRIVATE ${VX_TEST_PCH_OPTIONS})
endfunction()

# The plain build: GoogleTest lists the program's tests after each link.
function(_vx_test_discover target labels)
  if(labels)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}")
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Sanitizer builds (VEXIL_SANITIZE): a test program that depends on a module
# runs freestanding module code below 2 GB with its own fault handlers, which
# the sanitizers' run-time cannot share; it is not built.  The programs in
# VX_SANITIZE_LEAVE_OUT only drive a window system (Qt's back end of
# Tessaplot, whose logic tessaplot_tests and tessaplot_core_tests run on the
# fake back end, and whose files the fuzz targets read; screenshots from an
# X server): they run in the plain build only.  Every other test program
# joins the target vx_sanitize_tests and gets the sanitizers' default options
# compiled in (vx_sanitizer_options.cpp), so that it behaves the same run by
# hand.  A sanitized process costs about a third of a second to start and to
# check for leaks, so CTest runs it once per test suite, with the label
# `sanitize`: cmake/sanitize_suites.cmake lists the suites after each link.
set(VX_SANITIZE_LEAVE_OUT
  tessaplot_qt_tests tessaplot_qt_editor_tests tessaplot_level_qt_tests tessaplot_e2e_tests
  gfx2d_x11_tests)
function(_vx_test_sanitized target)
  _vx_test_runs_module_code(${target} modules)
  if(modules OR target IN_LIST VX_SANITIZE_LEAVE_OUT)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  set(options ${CMAKE_SOURCE_DIR}/cmake/vx_sanitizer_options.cpp)
  target_sources(${target} PRIVATE ${options})
  set_source_files_properties(${options} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_compile_definitions(${target} PRIVATE
    VX_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/testing/sanitizers/lsan.supp")
  get_property(filters TARGET ${target} PROPERTY VX_SANITIZE_FILTERS)
  get_property(filter_options TARGET ${target} PROPERTY VX_SANITIZE_FILTER_OPTIONS)
  set(params ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_params.cmake)
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(WRITE ${params} "set(OUT [==[${suites}]==])\nset(WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "set(FILTERS [==[${filters}]==])\nset(FILTER_OPTIONS [==[${filter_options}]==])\n")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${target}> -DPARAMS=${params}
            -P ${CMAKE_SOURCE_DIR}/cmake/sanitize_suites.cmake VERBATIM)
  # Empty until the program is built.  (Not a byproduct: cleaning the build
  # must not leave CTest a missing file to read.)
  file(TOUCH ${suites})
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites})
  if(NOT TARGET vx_sanitize_tests)
    add_custom_target(vx_sanitize_tests)
  endif()
  add_dependencies(vx_sanitize_tests ${target})
endfunction()

# Sets `out` when `target` depends on a module or a module object.
function(_vx_test_runs_module_code target out)
  set(${out} FALSE PARENT_SCOPE)
  get_target_property(deps ${target} MANUALLY_ADDED_DEPENDENCIES)
  foreach(dep IN LISTS deps)
    if(TARGET ${dep})
      get_target_property(container ${dep} VX_CONTAINER)
      get_target_property(object ${dep} VX_MODULE_OBJECT)
      if(container OR object)
        set(${out} TRUE PARENT_SCOPE)
      endif()
    endif()
  endforeach()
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

# --- what every test program shares ---

# The test entry is one object that every test program links.
add_library(vx_test_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/vx_test_main.cpp)
target_link_libraries(vx_test_main PRIVATE GTest::gtest GTest::gmock)
set(vx_env_rows "")
foreach(setting IN LISTS VX_TEST_ENV)
  string(APPEND vx_env_rows "    \"${setting}\",\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/vx_test_env/vx_test_env.h @ONLY CONTENT
  "// Made from VX_TEST_ENV (cmake/VexilTesting.cmake).\n#pragma once\n\nconstexpr const char* kTestEnv[] = {\n${vx_env_rows}};\n")
target_include_directories(vx_test_main PRIVATE ${CMAKE_BINARY_DIR}/vx_test_env)
if(VEXIL_TEST_PCH)
  add_library(vx_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/vx_test_pch.cpp)
  target_link_libraries(vx_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(vx_test_pch PRIVATE ${VX_TEST_PCH_HEADERS})
  target_compile_options(vx_test_pch PRIVATE ${VX_TEST_PCH_OPTIONS})
  _vx_test_optimize(vx_test_pch)
  _vx_test_pch(vx_test_main "")
endif()
_vx_test_optimize(vx_test_main)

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
