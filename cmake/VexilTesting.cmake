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

# GoogleTest and the standard headers that test sources lean on are parsed
# once, into a precompiled header that every test program shares: parsing
# them took about a third of each test source's compile.  A source that
# cannot use it (different flags) still builds, from the header text;
# -Winvalid-pch makes that a warning.
set(VEXIL_TEST_PCH ON CACHE BOOL "Test programs share one precompiled header")
if(VEXIL_TEST_PCH AND NOT TARGET vx_test_pch)
  add_library(vx_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/vx_test_pch.cpp)
  target_link_libraries(vx_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(vx_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <optional> <random> <set> <sstream>
    <string> <string_view> <thread> <unordered_map> <utility> <vector>)
endif()

function(vx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/vx_test_main.cpp)
  if(TARGET vx_test_pch)
    target_precompile_headers(${name} REUSE_FROM vx_test_pch)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(VEXIL_SANITIZE)
    # Whether the program runs module code is known once its folder has
    # added its dependencies.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _vx_sanitized_test [[${name}]])")
  elseif(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Sanitizer builds (VEXIL_SANITIZE): a test program that depends on a module
# runs freestanding module code below 2 GB with its own fault handlers, which
# the sanitizers' run-time cannot share; it is not built.  Every other test
# program joins the target vx_sanitize_tests, its tests carry the label
# `sanitize`, and it gets the sanitizers' default options compiled in
# (vx_sanitizer_options.cpp), so that it behaves the same run by hand.
function(_vx_sanitized_test name)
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
  target_compile_definitions(${name} PRIVATE
    VX_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/testing/sanitizers/lsan.supp")
  get_target_property(filters ${name} VX_SANITIZE_FILTERS)
  get_target_property(options ${name} VX_SANITIZE_FILTER_OPTIONS)
  if(filters)
    list(JOIN filters ":" others)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 TEST_FILTER "-${others}"
      PROPERTIES LABELS sanitize)
    foreach(filter opts IN ZIP_LISTS filters options)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 TEST_FILTER "${filter}"
        PROPERTIES LABELS sanitize ENVIRONMENT "ASAN_OPTIONS=${opts}")
    endforeach()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS sanitize)
  endif()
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
