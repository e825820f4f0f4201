# cmake -DLIBRARY=<dll> -DNM=<nm> -DOBJDUMP=<objdump> -P thread_calls.cmake
# A DLL turns off the loader's thread attach and detach calls (it imports DisableThreadLibraryCalls)
# exactly when it has no thread_local destructors to run: those the C runtime registers through
# __cxa_thread_atexit, and runs from the DLL's thread-detach callback, which the loader skips for
# a DLL that turned its thread calls off. Such a DLL is declared with THREAD_CALLS.
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${NM} ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${err}")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}: ${err}")
endif()
# (i386 symbols carry a leading underscore, x86_64 ones do not.)
string(REGEX MATCH "\n[0-9a-f]+ T _?__cxa_thread_atexit\n" destructors "${symbols}")
string(REGEX MATCH "[ \t]DisableThreadLibraryCalls\n" turned_off "${table}")
get_filename_component(dll "${LIBRARY}" NAME)
if(destructors AND turned_off)
  message(FATAL_ERROR "${dll} has thread_local destructors but turns its thread calls off: "
                      "they would never run (declare the library with THREAD_CALLS)")
elseif(NOT destructors AND NOT turned_off)
  message(FATAL_ERROR "${dll} keeps the loader's thread calls without thread_local destructors "
                      "(THREAD_CALLS is not needed)")
endif()
if(destructors)
  message(STATUS "${dll}: keeps its thread calls for its thread_local destructors")
else()
  message(STATUS "${dll}: thread calls turned off")
endif()
