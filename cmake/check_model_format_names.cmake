# build_ModelFormatNamesCatchPlantedRow: a row of the model format table that
# kFormatNames does not name stops the library's build, however the row is
# written, and the fuzz build reads the extensions kFormatNames names.  Planted
# copies of formats3d/src/model_formats.cpp are compiled (syntax only) by the
# library's own compile command from the build folder:
#   the file as it is                           compiles
#   + a row written over two lines              refused by the table check
#   + that row and its extension in the list    compiles; the list read has it
#   + the list written over two lines           the fuzz build's reader refuses
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DNINJA=... -DWORK=... -P check_model_format_names.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/fuzz/model_formats.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ninja_compile_command.cmake)
set(source ${SOURCE_DIR}/formats3d/src/model_formats.cpp)
set(object formats3d/CMakeFiles/vexil_formats3d.dir/src/model_formats.cpp.o)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

vx_ninja_compile_command(${NINJA} ${BINARY_DIR} ${object} compile)
# The command without its object and dependency file (the build's own), for
# a planted copy instead of the source.
separate_arguments(args UNIX_COMMAND "${compile}")
set(command "")
set(skip 0)
foreach(arg IN LISTS args)
  if(skip)
    set(skip 0)
  elseif(arg MATCHES "^-(o|c|MT|MF)$")
    set(skip 1)
  elseif(NOT arg STREQUAL "-MD")
    list(APPEND command "${arg}")
  endif()
endforeach()

file(READ ${source} text)
# The planted row goes last in the table, before the `};` that closes it.
string(FIND "${text}" "kFormats[] = {" table)
set(names_line "kFormatNames = \"x 3ds v3d\";")
string(FIND "${text}" "${names_line}" at_names)
if(table LESS 0 OR at_names LESS 0)
  message(FATAL_ERROR "${source} no longer has the table `kFormats[] = {` or the list "
                      "`${names_line}` this check plants in: plant in what it has now")
endif()
string(SUBSTRING "${text}" ${table} -1 rest)
string(FIND "${rest}" "\n};" end)
math(EXPR end "${table} + ${end} + 1")
string(SUBSTRING "${text}" 0 ${end} head)
string(SUBSTRING "${text}" ${end} -1 tail)
set(two_line_row "${head}    {\"zz\",\n     reader<XMeshLoader>, std::nullopt},\n${tail}")
string(REPLACE "${names_line}" "kFormatNames = \"x 3ds v3d zz\";" listed "${two_line_row}")
string(REPLACE "${names_line}" "kFormatNames =\n    \"x 3ds v3d\";" split_list "${text}")

# Compiles one planted text; sets `rc` and `out` in the caller.
function(compile_planted name content)
  set(file ${WORK}/${name}.cpp)
  file(WRITE ${file} "${content}")
  execute_process(COMMAND ${command} -fsyntax-only ${file} WORKING_DIRECTORY ${BINARY_DIR}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(rc ${result} PARENT_SCOPE)
  set(out "${output}" PARENT_SCOPE)
endfunction()

compile_planted(as_is "${text}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the unplanted copy does not compile:\n${out}")
endif()
compile_planted(two_line_row "${two_line_row}")
if(rc EQUAL 0 OR NOT out MATCHES "kFormatNames must name")
  message(FATAL_ERROR "a row over two lines missing from kFormatNames was not refused by the "
                      "table check:\n${out}")
endif()
compile_planted(listed "${listed}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the row over two lines with its extension listed does not compile:\n${out}")
endif()
vx_model_format_names(${WORK}/listed.cpp names error)
if(NOT names STREQUAL "x;3ds;v3d;zz")
  message(FATAL_ERROR "the fuzz build read \"${names}\" from the planted list, not x;3ds;v3d;zz "
                      "${error}")
endif()
file(WRITE ${WORK}/split_list.cpp "${split_list}")
vx_model_format_names(${WORK}/split_list.cpp names error)
if(names OR NOT error)
  message(FATAL_ERROR "the fuzz build read \"${names}\" from a list over two lines")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "A planted two-line row stops the build until kFormatNames names it, and the "
               "fuzz build reads what it names")
