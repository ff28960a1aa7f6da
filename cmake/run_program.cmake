# Runs a runtime program and checks how it ended.
#   -DPROGRAM=path [-DARGS=a;b] -DSTATUS=<n>|nonzero
#   [-DSTDERR=regex that must match] [-DABSENT=regex that must not match]
execute_process(COMMAND ${PROGRAM} ${ARGS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(all "stdout: ${out}\nstderr: ${err}\nstatus: ${rc}")
if(STATUS STREQUAL "nonzero")
  if(rc STREQUAL "0" OR NOT rc MATCHES "^[0-9]+$")
    message(FATAL_ERROR "expected a non-zero exit status\n${all}")
  endif()
elseif(NOT rc STREQUAL STATUS)
  message(FATAL_ERROR "expected exit status ${STATUS}\n${all}")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  message(FATAL_ERROR "stderr does not match '${STDERR}'\n${all}")
endif()
if(DEFINED ABSENT AND "${out}${err}" MATCHES "${ABSENT}")
  message(FATAL_ERROR "output matches '${ABSENT}'\n${all}")
endif()
