# Runs a tool-built game under korvel headless and compares its standard output with the golden
# file exactly (the game's path shows as <game>), then its exit code with the expected one.
# korvel's options are --norendering --noaudio plus those of an args file beside the golden file.
# A "data" folder beside it becomes the user data folder (LOCALAPPDATA), whose <project name>
# folder is the game's save area; a "bundle" folder becomes the game's assets folder, beside a
# hard link of korvel in a folder of its own. Both are fresh copies for every run.
# Called as: cmake -DKORVEL=... -DGAME=... -DFOLDER=<the game's source folder> -P run_game.cmake
set(options --norendering --noaudio)
set(korvel ${KORVEL})
set(environment)
if(EXISTS ${FOLDER}/data)
  file(REMOVE_RECURSE ${GAME}.data)
  file(COPY ${FOLDER}/data/ DESTINATION ${GAME}.data)
  list(APPEND environment LOCALAPPDATA=${GAME}.data)
endif()
if(EXISTS ${FOLDER}/bundle)
  file(REMOVE_RECURSE ${GAME}.run)
  file(COPY ${FOLDER}/bundle/ DESTINATION ${GAME}.run/assets)
  file(CREATE_LINK ${KORVEL} ${GAME}.run/korvel COPY_ON_ERROR)
  set(korvel ${GAME}.run/korvel)
endif()
if(EXISTS ${FOLDER}/args)
  file(READ ${FOLDER}/args extra)
  string(STRIP "${extra}" extra)
  separate_arguments(extra UNIX_COMMAND "${extra}")
  list(APPEND options ${extra})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${environment} ${korvel} --wad=${GAME} ${options}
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
