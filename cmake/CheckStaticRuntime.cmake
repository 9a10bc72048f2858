# Fails the build when a program that should carry the C++ runtime itself loads the shared one, as
# happens when it links a shared C++ library (which brings libstdc++.so.6 along): start-up would pay
# for loading it again, and two C++ runtimes would share the process.
# Called as: cmake -DPROGRAM=<path> -P CheckStaticRuntime.cmake
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE loaded RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ldd could not list the libraries of ${PROGRAM}")
endif()
string(REGEX MATCHALL "lib(stdc\\+\\+|gcc_s)\\.so[.0-9]*" shared "${loaded}")
if(shared)
  list(REMOVE_DUPLICATES shared)
  message(FATAL_ERROR "${PROGRAM} loads ${shared}: a shared C++ library is linked in (see the top CMakeLists.txt)")
endif()
