# Gives each test named in cmake/slow_tests.txt the label `slow` and its time
# as COST, so that `ctest -LE slow` leaves the slow tests out and CTest starts
# them first even in a fresh build.  CTest reads this once every test is
# defined: it is the test file of the folder added last (cmake/slow).
# A sanitizer build runs a GoogleTest suite (`<folder>_<Topic>`) as one test
# named after it: the suite gets the label, and the time of its slow tests.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/slow_tests.txt lines REGEX "^[^#]")
set(suites "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^ \t]+)[ \t]+([0-9]+)[ \t]*$")
    message(FATAL_ERROR "cmake/slow_tests.txt: not \"<test> <seconds>\": ${line}")
  endif()
  set_tests_properties(${CMAKE_MATCH_1} PROPERTIES LABELS slow COST ${CMAKE_MATCH_2})
  set(secs ${CMAKE_MATCH_2})
  if(CMAKE_MATCH_1 MATCHES "^([a-z0-9_]+_[A-Z][A-Za-z0-9]*)\\.[A-Za-z0-9_]+$")
    set(suite ${CMAKE_MATCH_1})
    if(NOT DEFINED cost_${suite})
      list(APPEND suites ${suite})
      set(cost_${suite} 0)
    endif()
    math(EXPR cost_${suite} "${cost_${suite}} + ${secs}")
  endif()
endforeach()
foreach(suite IN LISTS suites)
  set_tests_properties(${suite} PROPERTIES LABELS slow COST ${cost_${suite}})
endforeach()
