# vx_ninja_compile_command(<ninja> <build folder> <object> <out var>): the
# command that folder's Ninja build runs to compile <object>.  It is the last
# line `ninja -t commands` prints; the lines before it build what the object
# waits for, which the build checks that compile one source alone skip.
# Stops the script when the build has no such command.
function(vx_ninja_compile_command ninja dir object out)
  execute_process(COMMAND ${ninja} -C ${dir} -t commands ${object}
    RESULT_VARIABLE rc OUTPUT_VARIABLE commands ERROR_VARIABLE err)
  string(STRIP "${commands}" commands)
  string(REGEX REPLACE ".*\n" "" compile "${commands}")
  string(FIND "${compile}" " -o ${object} " at)
  if(NOT rc EQUAL 0 OR at LESS 0)
    message(FATAL_ERROR "no compile command for ${object} in ${dir}:\n${commands}${err}")
  endif()
  set(${out} "${compile}" PARENT_SCOPE)
endfunction()
