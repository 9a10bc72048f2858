# Runs korvel with ARGS (a ;-list) and compares its standard output with the file EXPECTED exactly,
# and its exit code with 0. Called with -DKORVEL=<path> -DARGS=<options> -DEXPECTED=<file>.
execute_process(COMMAND ${KORVEL} ${ARGS} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "korvel ${ARGS}: standard output differs from ${EXPECTED}\n--- got\n${out}--- standard error\n${err}")
endif()
if(NOT code EQUAL 0)
  message(FATAL_ERROR "korvel ${ARGS}: exit ${code}\n${err}")
endif()
