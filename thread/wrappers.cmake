# The thread wrappers' sources, compiled from here into every library that exports them:
# zorvic_context and zorvic_coroutine (all of them), zorvic_type_erasure (handle_manager alone).
# Each library gets its own copy with its own hidden OS seam; the operating system is chosen here.
include_guard(DIRECTORY)

set(ZORVIC_THREAD_DIR "${CMAKE_CURRENT_LIST_DIR}")
if(WIN32)
  set(ZORVIC_THREAD_OS_DIR "${ZORVIC_THREAD_DIR}/src/detail/win32")
else()
  set(ZORVIC_THREAD_OS_DIR "${ZORVIC_THREAD_DIR}/src/detail/posix")
endif()

# handle_manager and the handle/event/clock seam.
set(ZORVIC_THREAD_HANDLE_SOURCES
    "${ZORVIC_THREAD_DIR}/src/wrappers/handle_manager.cpp"
    "${ZORVIC_THREAD_OS_DIR}/handle_os.cpp")
# Everything the thread handles export beside handle_manager.
set(ZORVIC_THREAD_WRAPPER_SOURCES
    ${ZORVIC_THREAD_HANDLE_SOURCES}
    "${ZORVIC_THREAD_DIR}/src/wrappers/thread_data_base.cpp"
    "${ZORVIC_THREAD_DIR}/src/wrappers/thread.cpp"
    "${ZORVIC_THREAD_DIR}/src/wrappers/platform_time.cpp")
# zorvic_thread's own sources and seam.
set(ZORVIC_THREAD_LIBRARY_SOURCES
    "${ZORVIC_THREAD_DIR}/src/thread_start.cpp"
    "${ZORVIC_THREAD_DIR}/src/thread_join.cpp"
    "${ZORVIC_THREAD_DIR}/src/this_thread.cpp"
    "${ZORVIC_THREAD_DIR}/src/thread_data_base.cpp"
    "${ZORVIC_THREAD_OS_DIR}/thread_os.cpp")
if(WIN32)
  list(APPEND ZORVIC_THREAD_LIBRARY_SOURCES "${ZORVIC_THREAD_OS_DIR}/type_exports.cpp")
endif()

# The handle wrapper's tests speak of the system's own handles: descriptors or kernel handles.
if(WIN32)
  set(ZORVIC_THREAD_HANDLE_TEST "${ZORVIC_THREAD_DIR}/test/win32/handle_manager_test.cpp")
else()
  set(ZORVIC_THREAD_HANDLE_TEST "${ZORVIC_THREAD_DIR}/test/handle_manager_test.cpp")
endif()

# zorvic_thread_tests(<test target>): what the thread handles' tests include (on Windows the
# handle census of tests/win32).
function(zorvic_thread_tests target)
  if(TARGET ${target} AND WIN32)
    target_include_directories(${target} PRIVATE "${ZORVIC_ROOT}/tests/win32")
  endif()
endfunction()

# zorvic_thread_wrappers(<library>): <library>'s objects export the wrappers they compile and see
# the wrappers' private headers; its users see the thread headers.
function(zorvic_thread_wrappers library)
  set(objects zorvic_${library}_objects)
  target_compile_definitions(${objects} PRIVATE ZORVIC_THREAD_WRAPPERS_SOURCE)
  target_include_directories(${objects} PRIVATE "${ZORVIC_THREAD_DIR}/src"
    PUBLIC "$<BUILD_INTERFACE:${ZORVIC_THREAD_DIR}/include>")
  target_include_directories(zorvic_${library} PUBLIC "$<BUILD_INTERFACE:${ZORVIC_THREAD_DIR}/include>")
endfunction()
