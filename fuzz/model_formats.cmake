# vx_model_format_names(<file> <names-var> <error-var>)
#   The extensions of the model format table: the words of the one line of
#   <file> (formats3d/src/model_formats.cpp) that defines kFormatNames.
#   CMake configures before anything is compiled, so it cannot ask the table
#   itself; the library's build holds that line to the table (a row it does
#   not name stops the build), and this reader refuses the line unless it is
#   exactly one line of lower-case words, so that what the fuzz build reads
#   is what the compiler checked.  On a refusal <names-var> is empty and
#   <error-var> says why.  Used by fuzz/CMakeLists.txt and by the check of
#   the mechanism, cmake/check_model_format_names.cmake.
function(vx_model_format_names file names_var error_var)
  # The lines that define it (the check and the comments only use it), with
  # the definition's first line when it is split after the name.
  file(STRINGS ${file} lines REGEX "kFormatNames *=|^ *constexpr .*kFormatNames *$")
  list(LENGTH lines count)
  set(names "")
  set(error "")
  # file(STRINGS) escapes the semicolon that ends the line.
  if(count EQUAL 1 AND lines MATCHES
     "^constexpr std::string_view kFormatNames = \"([a-z0-9]+( [a-z0-9]+)*)\"\\\\;$")
    string(REPLACE " " ";" names "${CMAKE_MATCH_1}")
  else()
    string(CONCAT error "${file}: write kFormatNames on one line, `constexpr "
           "std::string_view kFormatNames = \"<ext> <ext>...\";`, the extensions of the "
           "format table")
  endif()
  set(${names_var} ${names} PARENT_SCOPE)
  set(${error_var} "${error}" PARENT_SCOPE)
endfunction()
