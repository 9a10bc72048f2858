# Runs one compiled script under korvel and compares its standard output with the golden file
# exactly, then its exit code with the expected one (0 unless a .exit file gives another).
# korvel's options are those of an .args file beside the script (white-space separated), else
# --nowad --noloop --norendering --noaudio; the program is always given with --interpret.
# Called as: cmake -DKORVEL=... -DPROGRAM=... -DEXPECTED=... [-DEXIT_FILE=...] [-DARGS_FILE=...] -P run_script.cmake
set(options --nowad --noloop --norendering --noaudio)
if(ARGS_FILE AND EXISTS ${ARGS_FILE})
  file(READ ${ARGS_FILE} options)
  string(STRIP "${options}" options)
  separate_arguments(options UNIX_COMMAND "${options}")
endif()
execute_process(
  COMMAND ${KORVEL} ${options} --interpret=${PROGRAM}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE code)
file(READ ${EXPECTED} expected)
set(expected_code 0)
if(EXIT_FILE AND EXISTS ${EXIT_FILE})
  file(READ ${EXIT_FILE} expected_code)
  string(STRIP "${expected_code}" expected_code)
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "standard output differs from ${EXPECTED}\n--- expected\n${expected}--- got\n${output}--- standard error\n${errors}")
endif()
if(NOT code STREQUAL expected_code)
  message(FATAL_ERROR "exit code ${code}, expected ${expected_code}\n--- standard error\n${errors}")
endif()
