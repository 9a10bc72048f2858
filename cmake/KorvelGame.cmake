# korvel_add_game(<name> <project.json> [OUTPUT <game.wad>] [EXPECT <dump.txt>] [DEPENDS <files...>])
# Builds a game file from a project description with wadtool at build time (target game_<name>,
# part of ALL). The .js and .twir files beside the description are its inputs too. With the tests
# on, CTest checks the game with tests/wad/wadcheck.py, against the stored dump when EXPECT is given.
# The game's path is left in the variable <name>_WAD of the caller's scope.
function(korvel_add_game name description)
  cmake_parse_arguments(ARG "" "OUTPUT;EXPECT" "DEPENDS" ${ARGN})
  if(NOT ARG_OUTPUT)
    set(ARG_OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/games/${name}.wad)
  endif()
  get_filename_component(folder ${description} DIRECTORY)
  file(GLOB scripts CONFIGURE_DEPENDS ${folder}/*.js ${folder}/*.twir)
  file(GLOB compiler CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/kelc/*.js ${PROJECT_SOURCE_DIR}/tools/kelc/lib/*.js)
  get_filename_component(output_folder ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_folder}
    COMMAND wadtool ${description} -o ${ARG_OUTPUT}
    DEPENDS wadtool ${description} ${scripts} ${compiler} ${ARG_DEPENDS}
    COMMENT "Building the game ${name}"
    VERBATIM)
  add_custom_target(game_${name} ALL DEPENDS ${ARG_OUTPUT})
  if(KORVEL_TESTS)
    set(expect)
    if(ARG_EXPECT)
      set(expect --expect ${ARG_EXPECT})
    endif()
    add_test(NAME wadcheck_${name}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/wad/wadcheck.py ${ARG_OUTPUT} ${expect})
  endif()
  set(${name}_WAD ${ARG_OUTPUT} PARENT_SCOPE)
endfunction()

# korvel_compile_scripts(<var> <output folder> <sources...>): compiles script sources with kelc at
# build time into <output folder>/<name>.twir, sixteen to a kelc process: starting node and loading
# the compiler cost more than compiling a test script, and a change recompiles only its batch. The
# programs' paths are left in <var>.
function(korvel_compile_scripts var output_dir)
  find_program(NODE node REQUIRED)
  file(GLOB compiler CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/kelc/*.js ${PROJECT_SOURCE_DIR}/tools/kelc/lib/*.js)
  set(outputs)
  set(inputs)
  set(batch)
  set(arguments)
  list(LENGTH ARGN count)
  set(index 0)
  foreach(source ${ARGN})
    get_filename_component(stem ${source} NAME_WE)
    list(APPEND inputs ${source})
    list(APPEND batch ${output_dir}/${stem}.twir)
    list(APPEND arguments -o ${output_dir}/${stem}.twir)
    math(EXPR index "${index} + 1")
    list(LENGTH inputs size)
    if(size EQUAL 16 OR index EQUAL count)
      add_custom_command(
        OUTPUT ${batch}
        COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/tools/kelc/kelc.js ${inputs} ${arguments} --flatc ${FLATC}
        DEPENDS ${inputs} ${compiler} ${TWIR_SCHEMA}
        VERBATIM)
      list(APPEND outputs ${batch})
      set(inputs)
      set(batch)
      set(arguments)
    endif()
  endforeach()
  set(${var} ${outputs} PARENT_SCOPE)
endfunction()
