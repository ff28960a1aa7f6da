# vx_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
# A GoogleTest executable registered with CTest, its tests carrying LABELS.  Every test runs headless:
# SDL's dummy drivers and Qt's offscreen platform, set by the test entry
# (vx_test_main.cpp) where the environment does not choose otherwise.
set(VX_TEST_ENV
  SDL_VIDEODRIVER=dummy
  SDL_AUDIODRIVER=dummy
  QT_QPA_PLATFORM=offscreen
  SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1)

function(vx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/vx_test_main.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# vx_add_benchmark(NAME SOURCES src... [LIBS lib...])
# Google Benchmark programs are built with everything else; CTest runs each
# once with a tiny minimum time so CI notices when one breaks.  Real figures
# come from running the program by hand.
function(vx_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.001)
  set_tests_properties(${name}.smoke PROPERTIES ENVIRONMENT "${VX_TEST_ENV}" LABELS bench)
endfunction()
