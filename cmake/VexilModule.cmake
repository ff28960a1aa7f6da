# Game modules and the runtime programs that carry them.
#
# A module is C++ compiled freestanding (no libc, no C++ runtime), non-PIC,
# small code model, into one relocatable object; vxmodconv turns that into a
# module container, which a program embeds as resource 10/1111/1033 and the
# loader links against the runtime at start-up.
#
#   vx_add_module_object(NAME SOURCES src... [OPTIONS flag...])
#       Only the relocatable object ${NAME}.o (used by converter tests).
#   vx_add_module(NAME SOURCES src...)
#       A target NAME whose property VX_CONTAINER is the container file.
#   vx_add_program(NAME MODULE module)
#       A runtime executable (non-PIE) whose game module is `module`.
#   vx_add_module_test(NAME name MODULE_SOURCES src... TEST_SOURCES src...
#                      [LIBS lib...] [LABELS label...])
#       A module and a GoogleTest program that runs it (see below).

set(VX_SDK_DIR ${CMAKE_CURRENT_LIST_DIR}/../sdk)
set(VX_LOADER_MAIN ${CMAKE_CURRENT_LIST_DIR}/../game/loader/src/main.cpp)

set(VX_MODULE_FLAGS
  -ffreestanding -fno-pic -fno-pie -mcmodel=small
  -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-stack-protector -fno-threadsafe-statics -fno-builtin
  -fcf-protection=none -fno-common
  -fsingle-precision-constant -Werror=double-promotion
  # Each function in its own section, so that __MAIN's section can be
  # placed first and the entry lands at offset 0 of the image.
  -ffunction-sections)
# Module code has no run-time to report to: never instrumented.
if(VEXIL_SANITIZE)
  list(APPEND VX_MODULE_FLAGS -fno-sanitize=all)
endif()

function(vx_add_module_object name)
  cmake_parse_arguments(M "" "" "SOURCES;OPTIONS" ${ARGN})
  add_library(${name}_objs OBJECT ${M_SOURCES} ${VX_SDK_DIR}/src/freestanding.cpp)
  target_compile_options(${name}_objs PRIVATE ${VX_MODULE_FLAGS} ${M_OPTIONS})
  target_link_libraries(${name}_objs PRIVATE vexil_sdk)
  set_target_properties(${name}_objs PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CMAKE_LINKER} -r -o ${obj} $<TARGET_OBJECTS:${name}_objs>
    DEPENDS ${name}_objs $<TARGET_OBJECTS:${name}_objs>
    COMMENT "Linking module object ${name}.o"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name}_object ALL DEPENDS ${obj})
  set_target_properties(${name}_object PROPERTIES VX_MODULE_OBJECT ${obj})
endfunction()

function(vx_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES" ${ARGN})
  vx_add_module_object(${name} SOURCES ${M_SOURCES})
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  set(vxm ${CMAKE_CURRENT_BINARY_DIR}/${name}.vxm)
  add_custom_command(OUTPUT ${vxm}
    COMMAND vxmodconv ${obj} ${vxm}
    DEPENDS ${obj} vxmodconv
    COMMENT "Converting module ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${vxm})
  set_target_properties(${name} PROPERTIES VX_CONTAINER ${vxm})
endfunction()

function(vx_add_program name)
  cmake_parse_arguments(P "" "MODULE" "" ${ARGN})
  get_target_property(vxm ${P_MODULE} VX_CONTAINER)
  if(NOT vxm)
    message(FATAL_ERROR "vx_add_program(${name}): ${P_MODULE} is not a module")
  endif()
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.S)
  file(CONFIGURE OUTPUT ${asm} @ONLY CONTENT [=[
/* Resource table of a runtime program: {type, id, lang, 0, data, size},
   ended by an all-zero entry. */
    .section .rodata.vexil_resources,"a",@progbits
    .balign 16
    .globl vxResourceTable
    .type vxResourceTable, @object
vxResourceTable:
    .long 10, 1111, 1033, 0
    .quad vx_module_container
    .quad vx_module_container_end - vx_module_container
    .long 0, 0, 0, 0
    .quad 0, 0
    .size vxResourceTable, . - vxResourceTable
    .balign 16
vx_module_container:
    .incbin "@vxm@"
vx_module_container_end:
    .section .note.GNU-stack,"",@progbits
]=])
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${vxm})
  add_executable(${name} ${VX_LOADER_MAIN} ${asm})
  add_dependencies(${name} ${P_MODULE})
  target_link_libraries(${name} PRIVATE vxloader)
  # Module code reaches runtime functions and data through 32-bit fields.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
endfunction()

# Sets `out` to true when the build has what modules need: the converter
# (tools) and the loader (game/loader).  A development build may leave
# either out through VEXIL_SKIP.
function(vx_module_toolchain_present out)
  set(present TRUE)
  foreach(dir tools game)
    if(dir IN_LIST VEXIL_SKIP)
      set(present FALSE)
    endif()
  endforeach()
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/tools/vxmodconv/CMakeLists.txt
     OR NOT EXISTS ${CMAKE_SOURCE_DIR}/game/loader/CMakeLists.txt)
    set(present FALSE)
  endif()
  set(${out} ${present} PARENT_SCOPE)
endfunction()

# vx_add_module_test(NAME name MODULE_SOURCES src... TEST_SOURCES src...
#                    [LIBS lib...] [LABELS label...])
#
# Builds the module MODULE_SOURCES (module target `name`_module, converted
# to a container) and the GoogleTest program `name` from TEST_SOURCES,
# linked with vexil_testing_module (vexil/testing/*.h, the runtime and the
# loader) and LIBS.  The program gets the container's path as the compile
# definition VX_MODULE_CONTAINER (a string literal), and its tests carry
# LABELS.  A test is then a few lines:
#
#   #include "vexil/testing/module_run.h"
#   TEST(game_Score, CountsToThree) {
#     vxtest::ModuleRun r = vxtest::runModule(VX_MODULE_CONTAINER, vxtest::modules({"basic"}));
#     EXPECT_EQ(r.error, "");
#     EXPECT_EQ(r.log, (std::vector<std::string>{"1", "2", "3"}));
#   }
#
# When the build leaves the converter or the loader out, nothing is added.
function(vx_add_module_test)
  cmake_parse_arguments(T "" "NAME" "MODULE_SOURCES;TEST_SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_NAME OR NOT T_MODULE_SOURCES OR NOT T_TEST_SOURCES)
    message(FATAL_ERROR "vx_add_module_test needs NAME, MODULE_SOURCES and TEST_SOURCES")
  endif()
  vx_module_toolchain_present(present)
  if(NOT present)
    return()
  endif()
  vx_add_module(${T_NAME}_module SOURCES ${T_MODULE_SOURCES})
  get_target_property(vxm ${T_NAME}_module VX_CONTAINER)
  vx_add_test(${T_NAME} SOURCES ${T_TEST_SOURCES} LIBS vexil_testing_module ${T_LIBS} LABELS ${T_LABELS})
  target_compile_definitions(${T_NAME} PRIVATE VX_MODULE_CONTAINER="${vxm}")
  add_dependencies(${T_NAME} ${T_NAME}_module)
endfunction()
