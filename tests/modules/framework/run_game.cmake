# Runs a tool-built game under korvel headless and compares its standard output with the golden
# file exactly (the game's path shows as <game>), then its exit code with the expected one.
# korvel's options are --norendering --noaudio plus those of an args file beside the golden file.
# Called as: cmake -DKORVEL=... -DGAME=... -DFOLDER=<the game's source folder> -P run_game.cmake
set(options --norendering --noaudio)
if(EXISTS ${FOLDER}/args)
  file(READ ${FOLDER}/args extra)
  string(STRIP "${extra}" extra)
  separate_arguments(extra UNIX_COMMAND "${extra}")
  list(APPEND options ${extra})
endif()
execute_process(
  COMMAND ${KORVEL} --wad=${GAME} ${options}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE code)
string(REPLACE "${GAME}" "<game>" output "${output}")
file(READ ${FOLDER}/expected.out expected)
set(expected_code 0)
if(EXISTS ${FOLDER}/expected.exit)
  file(READ ${FOLDER}/expected.exit expected_code)
  string(STRIP "${expected_code}" expected_code)
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "standard output differs from ${FOLDER}/expected.out\n--- expected\n${expected}--- got\n${output}--- standard error\n${errors}")
endif()
if(NOT code STREQUAL expected_code)
  message(FATAL_ERROR "exit code ${code}, expected ${expected_code}\n--- standard error\n${errors}")
endif()
