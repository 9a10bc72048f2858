# korvel_library(<name> <folder> [DEPS <targets...>] [BUILTIN_DEPS <targets...>] [SUBFOLDERS <dirs...>]
#                [ALONE <files...>])
# One subsystem folder, two static libraries:
# - <name>: its engine code, every .cpp directly inside <folder> (and its SUBFOLDERS) except the
#   script bindings; it may use only the folders below it in docs/architecture.md's layer order.
# - <name>_builtins: the script bindings, the files named *Builtins.cpp, *Module.cpp and
#   Vexa_Compatibility_*.cpp, which convert arguments and call the engine; they may use any engine
#   folder, so they link BUILTIN_DEPS on top of <name>.
# Both compile their files eight to a unit (the headers are then parsed once a unit, not once a
# file); the ALONE files, whose file-local names are also another file's, compile on their own.
# Folders under platform/ have no bindings: every file is engine code there. Includes read
# "<folder>/File.h": the include root is the folder's parent (libs/ or platform/).
function(korvel_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS;BUILTIN_DEPS;SUBFOLDERS;ALONE" ${ARGN})
  get_filename_component(dir ${folder} ABSOLUTE)
  get_filename_component(include_root ${dir} DIRECTORY)
  set(globs ${dir}/*.cpp)
  foreach(sub ${ARG_SUBFOLDERS})
    list(APPEND globs ${dir}/${sub}/*.cpp)
  endforeach()
  file(GLOB all_sources CONFIGURE_DEPENDS ${globs})
  set(sources)
  set(bindings)
  foreach(source ${all_sources})
    get_filename_component(file ${source} NAME)
    get_filename_component(layer ${include_root} NAME)
    if(layer STREQUAL "libs" AND (file MATCHES "(Builtins|Module)\\.cpp$" OR file MATCHES "^Vexa_Compatibility_"))
      list(APPEND bindings ${source})
    else()
      list(APPEND sources ${source})
    endif()
  endforeach()
  foreach(file ${ARG_ALONE})
    set_source_files_properties(${dir}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_include_directories(${name} PUBLIC ${include_root})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE korvel_warnings)
    # The start-up code of the engine's folders (the VM's, the built-in objects' inits) is placed
    # with the bindings' below.
    get_filename_component(layer ${include_root} NAME)
    if(layer STREQUAL "libs" AND KORVEL_HAVE_LLD AND NOT KORVEL_SANITIZE AND NOT KORVEL_TSAN)
      target_compile_options(${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-ffunction-sections>)
    endif()
  else()  # a folder of headers (and bindings) only
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(bindings)
    add_library(${name}_builtins STATIC ${bindings})
    set_target_properties(${name}_builtins PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_link_libraries(${name}_builtins PUBLIC ${name} ${ARG_BUILTIN_DEPS} PRIVATE korvel_warnings)
    # Start-up runs the module inits among the bindings: each function gets a section of its own in
    # optimised builds, so that the program's link can put those start-up runs side by side
    # (app/CMakeLists.txt).
    if(KORVEL_HAVE_LLD AND NOT KORVEL_SANITIZE AND NOT KORVEL_TSAN)
      target_compile_options(${name}_builtins PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-ffunction-sections>)
    endif()
  endif()
endfunction()

# korvel_test_sanitizers(<target>): a test's own code is built with AddressSanitizer but without the
# undefined-behaviour checks, which the engine's libraries keep: instrumenting every EXPECT of the
# test files cost a third of their compile time and finds faults in test code only.
function(korvel_test_sanitizers target)
  if(KORVEL_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined,float-cast-overflow)
  endif()
endfunction()

# korvel_use_test_pch(<target>): the test binary reads GoogleTest and the common standard headers
# from the one precompiled header of tests/CMakeLists.txt (korvel_test_pch) instead of parsing them
# again in every test file; its own code gets the tests' sanitizer flags.
function(korvel_use_test_pch target)
  if(TARGET korvel_test_pch)
    # The header was made with GoogleTest's definitions, -pthread and SDL's _REENTRANT: every user
    # must see the same, or GCC passes the header over.
    target_link_libraries(${target} PRIVATE GTest::gtest Threads::Threads)
    target_compile_definitions(${target} PRIVATE _REENTRANT)
    target_precompile_headers(${target} REUSE_FROM korvel_test_pch)
  endif()
  korvel_test_sanitizers(${target})
endfunction()

# korvel_test(<name> <folder or file...> DEPS <targets...> [BORROWS <files...>] [OWN_EXECUTABLE]): one
# GoogleTest binary, one CTest test, from the .cpp files of each folder (not its subfolders) and the
# files named. A binary whose tests cover several subsystems takes its files from each subsystem's
# folder (tests/ mirrors libs/).
# A binary over the registered modules (DEPS korvel_test_modules_environment) is an object library
# of that name linked into the one executable korvel_module_tests: each such binary linked the
# whole sanitized engine on its own, seconds of linking each. Its CTest test runs the
# executable with --korvel_sources (tests/support/GroupMain.cpp), which keeps only the tests and the
# test environments (tests/support/FileEnvironment.h) of the binary's own files, so each still runs
# alone in a process of its own. BORROWS names files that another binary of the executable compiles
# (a fixture with its environment): they count as this binary's too, and are compiled into it only
# when it has an executable of its own. OWN_EXECUTABLE keeps a binary apart, and
# -DKORVEL_SHARED_TEST_EXECUTABLE=OFF keeps every binary apart.
function(korvel_test name)
  cmake_parse_arguments(ARG "OWN_EXECUTABLE" "" "DEPS;BORROWS" ${ARGN})
  set(sources)
  foreach(item ${ARG_UNPARSED_ARGUMENTS})
    if(item MATCHES "\\.cpp$")
      list(APPEND sources ${item})
    else()
      file(GLOB folder_sources CONFIGURE_DEPENDS ${item}/*.cpp)
      list(APPEND sources ${folder_sources})
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  set(group)
  if(korvel_test_modules_environment IN_LIST ARG_DEPS AND NOT ARG_OWN_EXECUTABLE AND KORVEL_SHARED_TEST_EXECUTABLE)
    set(group korvel_module_tests)
    list(REMOVE_ITEM ARG_DEPS korvel_test_modules_environment)
    add_library(${name} OBJECT ${sources})
  else()
    add_executable(${name} ${sources} ${ARG_BORROWS})
  endif()
  # The files of a binary are compiled eight to a unit: most of a test file's compile time is
  # GoogleTest's and the engine's headers and the templates they instantiate, which a unit pays
  # once. Files whose file-local helpers share names with another's are built alone
  # (korvel_test_alone in tests/CMakeLists.txt).
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # Helpers shared by the test folders (tests/support).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  korvel_use_test_pch(${name})
  korvel_test_order(order ${name})
  if(group)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock korvel_warnings)
    if(NOT TARGET ${group})
      add_executable(${group} ${PROJECT_SOURCE_DIR}/tests/support/GroupMain.cpp)
      target_link_libraries(${group} PRIVATE korvel_test_modules_environment korvel_modules GTest::gtest GTest::gmock
        korvel_warnings)
      korvel_use_test_pch(${group})
    endif()
    target_link_libraries(${group} PRIVATE ${name})
    # The binary's files, by their paths under the source tree.
    set(listed)
    foreach(source ${sources} ${ARG_BORROWS})
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
      string(APPEND listed "${source}\n")
    endforeach()
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/test_sources/${name}.txt)
    file(CONFIGURE OUTPUT ${list_file} CONTENT "${listed}")
    add_test(NAME ${name} COMMAND ${group} --korvel_sources=${list_file} ${order} --gtest_brief=1)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main korvel_warnings)
    # One process runs the whole binary: the tests must pass in any order and in
    # one process, and a process per test spent most of the suite's time starting the VM and the
    # modules again. --gtest_filter narrows a run by hand.
    add_test(NAME ${name} COMMAND ${name} ${order} --gtest_brief=1)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()

# korvel_test_order(<out-var> <key>): the arguments that run a GoogleTest binary in a shuffled
# order of its own. Each key (the CTest test's name) gets a fixed seed drawn from its name, so a
# run is repeatable and a failure names the seed that shows it, while the binaries between them try
# many orders at no extra cost in time. A test that passes only after another, or leaves behind
# state that breaks another, fails here rather than on the day the tests are reordered.
function(korvel_test_order out key)
  string(MD5 digest "${key}")
  string(SUBSTRING "${digest}" 0 7 head)
  # GoogleTest takes seeds from 1 to 99999 (0 would draw one from the clock).
  math(EXPR seed "0x${head} % 99999 + 1")
  set(${out} --gtest_shuffle --gtest_random_seed=${seed} PARENT_SCOPE)
endfunction()

# korvel_forbid_links(<target> <libraries...>): fails the configuration when <target> links any of
# <libraries>, directly or through what it links. Keeps the layers honest at link level too.
function(korvel_forbid_links target)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue item)
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(type ${item} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${item} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link IN_LIST ARGN)
        message(FATAL_ERROR "${target} must not link ${link} (it reaches it through ${item})")
      endif()
      list(APPEND queue ${link})
    endforeach()
  endwhile()
endfunction()
