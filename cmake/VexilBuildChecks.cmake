# Checks of the build itself, run by CTest (entries named build_*).
#
#   vx_add_build_checks()
#       Called once at the end of the top CMakeLists, when every target
#       exists.  build_UniqueIncludeNames fails when two include folders of
#       one of the project's targets hold a header of the same relative name;
#       build_UniqueIncludeNamesCatchesDuplicate shows that the check fails on
#       a planted duplicate.  build_ReadmeListsMatchTheTree and
#       build_ReadmeSkipExamplesConfigure keep the README true to the tree
#       (cmake/check_readme.py); build_ReadmeListsCatchPlantedFaults shows
#       that the lists check reports each fault of a planted README and tree,
#       and nothing else.  build_SystemIncludesNoInputHeader keeps the system
#       folder from including the input folder's headers (input may include
#       system's; the other way would make the two depend on each other), and
#       build_FolderIncludesCatchesPlanted shows that the check fails on
#       planted includes (cmake/check_folder_includes.cmake).
#       build_ModelFormatNamesCatchPlantedRow shows that a model format row
#       the table's kFormatNames line does not name stops the build, however
#       it is written, and that the fuzz build reads that line
#       (cmake/check_model_format_names.cmake; Ninja builds).  In fuzzing
#       builds, build_FuzzSkipEditorBuilds checks the fuzz targets without the
#       editor (cmake/check_fuzz_skip.cmake).

function(vx_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vx_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(vx_add_build_checks)
  vx_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(lines "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    # Targets that compile something; their include folders are the ones
    # their own and everything they link contribute.
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      string(APPEND lines "${t}=$<TARGET_PROPERTY:${t},INCLUDE_DIRECTORIES>\n")
    endif()
  endforeach()
  set(list ${CMAKE_BINARY_DIR}/include_folders.txt)
  file(GENERATE OUTPUT ${list} CONTENT "${lines}")

  set(script ${CMAKE_SOURCE_DIR}/cmake/check_include_names.cmake)
  add_test(NAME build_UniqueIncludeNames
    COMMAND ${CMAKE_COMMAND} -DLIST=${list} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -DBINARY_DIR=${CMAKE_BINARY_DIR} -P ${script})
  add_test(NAME build_UniqueIncludeNamesCatchesDuplicate
    COMMAND ${CMAKE_COMMAND} -DPLANT=${CMAKE_BINARY_DIR}/include_names_planted -P ${script})
  set_tests_properties(build_UniqueIncludeNames build_UniqueIncludeNamesCatchesDuplicate
    PROPERTIES LABELS build TIMEOUT 60)

  set(script ${CMAKE_SOURCE_DIR}/cmake/check_folder_includes.cmake)
  add_test(NAME build_SystemIncludesNoInputHeader
    COMMAND ${CMAKE_COMMAND} -DFROM=${CMAKE_SOURCE_DIR}/runtime/system
            -DTO=${CMAKE_SOURCE_DIR}/runtime/input -P ${script})
  add_test(NAME build_FolderIncludesCatchesPlanted
    COMMAND ${CMAKE_COMMAND} -DPLANT=${CMAKE_BINARY_DIR}/folder_includes_planted -P ${script})
  set_tests_properties(build_SystemIncludesNoInputHeader build_FolderIncludesCatchesPlanted
    PROPERTIES LABELS build TIMEOUT 60)

  if(CMAKE_GENERATOR STREQUAL "Ninja" AND TARGET vexil_formats3d)
    add_test(NAME build_ModelFormatNamesCatchPlantedRow
      COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBINARY_DIR=${CMAKE_BINARY_DIR}
              -DNINJA=${CMAKE_MAKE_PROGRAM} -DWORK=${CMAKE_BINARY_DIR}/model_format_names_planted
              -P ${CMAKE_SOURCE_DIR}/cmake/check_model_format_names.cmake)
    set_tests_properties(build_ModelFormatNamesCatchPlantedRow PROPERTIES LABELS build TIMEOUT 120)
  endif()

  # A fuzzing build (clang) also checks that the fuzz targets build with the
  # editor left out.
  if(VEXIL_FUZZ)
    add_test(NAME build_FuzzSkipEditorBuilds
      COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
              -DWORK=${CMAKE_BINARY_DIR}/fuzz_skip_editor -DCC=${CMAKE_C_COMPILER}
              -DCXX=${CMAKE_CXX_COMPILER} -P ${CMAKE_SOURCE_DIR}/cmake/check_fuzz_skip.cmake)
    set_tests_properties(build_FuzzSkipEditorBuilds PROPERTIES LABELS "build;sanitize" TIMEOUT 900)
  endif()

  # The README's lists (test prefixes, fuzz targets, environment variables,
  # benchmark programs) against the tree both ways, the paths and tests its
  # tables name, and its VEXIL_SKIP examples against a fresh configure.  The
  # test prefixes include those of the tests CTest lists in this build.
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    get_property(benchmarks GLOBAL PROPERTY VX_BENCHMARKS)
    set(check ${CMAKE_SOURCE_DIR}/cmake/check_readme.py)
    add_test(NAME build_ReadmeListsMatchTheTree
      COMMAND ${Python3_EXECUTABLE} ${check} lists ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}
              --ctest ${CMAKE_CTEST_COMMAND} ${CMAKE_BINARY_DIR} ${benchmarks})
    add_test(NAME build_ReadmeSkipExamplesConfigure
      COMMAND ${Python3_EXECUTABLE} ${check} skip ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}
              ${CMAKE_BINARY_DIR}/readme_skip)
    add_test(NAME build_ReadmeListsCatchPlantedFaults
      COMMAND ${Python3_EXECUTABLE} ${check} plant ${CMAKE_BINARY_DIR}/readme_planted)
    set_tests_properties(build_ReadmeListsMatchTheTree build_ReadmeListsCatchPlantedFaults
      PROPERTIES LABELS build TIMEOUT 60)
    set_tests_properties(build_ReadmeSkipExamplesConfigure PROPERTIES LABELS build TIMEOUT 600)
  endif()
endfunction()
