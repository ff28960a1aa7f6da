# build_FuzzSkipEditorBuilds: a fuzzing build that leaves the editor out
# configures, has every fuzz target but Tessaplot's, and compiles the seed
# writer and a fuzz target that does not need the editor.  (Linking them would
# build the whole runtime again with the sanitizers; compiling is what the
# left-out folder used to break.)
#   cmake -DSOURCE_DIR=... -DWORK=... -DCC=... -DCXX=... -P check_fuzz_skip.cmake
include(${CMAKE_CURRENT_LIST_DIR}/ninja_compile_command.cmake)
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK} -G Ninja
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
          -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DVEXIL_DEBUG_INFO=lines
          -DVEXIL_FUZZ=ON -DVEXIL_SKIP=editor
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "VEXIL_FUZZ=ON with VEXIL_SKIP=editor does not configure:\n${out}")
endif()

execute_process(COMMAND ninja -C ${WORK} -t targets all
  RESULT_VARIABLE rc OUTPUT_VARIABLE targets ERROR_VARIABLE targets)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ninja -t targets failed:\n${targets}")
endif()
foreach(target fuzz_seeds fuzz_net_frames fuzz_gfx2d_image fuzz_formats3d_bsp)
  if(NOT targets MATCHES "(^|\n)fuzz/${target}: ")
    message(FATAL_ERROR "${target} is missing from the build without the editor")
  endif()
endforeach()
if(targets MATCHES "fuzz/fuzz_tessaplot")
  message(FATAL_ERROR "Tessaplot's fuzz targets are still in the build without the editor")
endif()

# Each source alone, by its own compile command: building the objects through
# ninja would first build the seed writer and the libraries it links, to
# write the seeds the fuzz target's run reads.
foreach(object fuzz/CMakeFiles/fuzz_seeds.dir/seeds.cpp.o fuzz/CMakeFiles/fuzz_net_frames.dir/netplay_fuzz.cpp.o)
  vx_ninja_compile_command(ninja ${WORK} ${object} compile)
  execute_process(COMMAND sh -c "${compile}" WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the fuzz sources do not compile without the editor:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "VEXIL_FUZZ=ON with VEXIL_SKIP=editor configures and compiles")
