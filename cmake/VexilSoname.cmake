# vx_library_soname(<out-var> <library-file>)
#   The SONAME recorded in a shared library (e.g. "libfoo.so.3"), for the
#   libraries the runtime opens with dlopen on first use instead of linking:
#   the name the dynamic linker would have recorded, whatever version the
#   library's headers state.  Configuring fails when it has none.
find_program(VX_READELF NAMES readelf ${CMAKE_READELF} REQUIRED)
function(vx_library_soname out library)
  get_filename_component(real "${library}" REALPATH)
  execute_process(COMMAND ${VX_READELF} -d "${real}" OUTPUT_VARIABLE dyn RESULT_VARIABLE rc
                  ERROR_QUIET)
  if(rc EQUAL 0 AND dyn MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]+)\\]")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    message(FATAL_ERROR "no SONAME in ${library}")
  endif()
endfunction()
