# Compiled levels (the IBSP reader, its entity) and terrains (level of
# detail, editing, collision).
target_sources(vexil_formats3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/bsp_rep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/bsp_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/terrain_lod.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/bsp_install.cpp)

# The real levels come from a packaged game's map archive when it is
# installed; their tests skip otherwise.
set(vx_levels_dir ${CMAKE_CURRENT_BINARY_DIR}/levels)
set(vx_levels_pk3 /usr/share/games/openarena/baseoa/pak1-maps.pk3)
if(EXISTS ${vx_levels_pk3} AND NOT EXISTS ${vx_levels_dir}/maps/ps37ctf.bsp)
  file(ARCHIVE_EXTRACT INPUT ${vx_levels_pk3} DESTINATION ${vx_levels_dir}
    PATTERNS maps/ps37ctf.bsp maps/oa_ctf2.bsp)
endif()

vx_add_test(formats3d_level_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/bsp_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/terrain_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/bsp_hostile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/level_cmds_test.cpp
  LIBS vexil_modules vexil_formats3d vexil_engine3d_internal vexilrt vexil_testing_3d)
target_include_directories(formats3d_level_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src ${CMAKE_CURRENT_LIST_DIR}/tests)
target_compile_options(formats3d_level_tests PRIVATE -ffp-contract=off -fno-fast-math)
target_compile_definitions(formats3d_level_tests PRIVATE VX_LEVELS_DIR="${vx_levels_dir}")

vx_add_benchmark(formats3d_bench_levels SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/bench_levels.cpp
  LIBS vexil_formats3d vexil_engine3d_internal vexilrt vexil_testing_bench)
target_include_directories(formats3d_bench_levels PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
target_compile_definitions(formats3d_bench_levels PRIVATE VX_LEVELS_DIR="${vx_levels_dir}")

# Levels and a terrain through the module toolchain, with the default module
# chain's 3D module.
vx_add_module_test(NAME formats3d_level_module_tests
  MODULE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/module/level_module.cpp
  TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/module/level_module_test.cpp)
# Module tests exist only when the module toolchain is part of the build.
if(TARGET formats3d_level_module_tests)
  target_include_directories(formats3d_level_module_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(formats3d_level_module_tests PRIVATE VX_LEVELS_DIR="${vx_levels_dir}")
endif()
