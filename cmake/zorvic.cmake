# The house helpers. Every library declares itself with zorvic_add_library() and its tests with
# zorvic_add_test(); nothing else in a library's CMakeLists.txt should be needed.

include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include("${CMAKE_CURRENT_LIST_DIR}/components.cmake")

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# The build type is the top-level project's choice; built inside another project, zorvic follows it.
if(PROJECT_IS_TOP_LEVEL AND NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

set(ZORVIC_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." CACHE INTERNAL "")
option(ZORVIC_WERROR "Treat warnings as errors" OFF)

# The processor of the build, for tests and export lists that differ between i386 and x86_64
# (by word size: AArch64 is LP64 like x86_64).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZORVIC_ARCH i386)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(ZORVIC_ARCH aarch64)
else()
  set(ZORVIC_ARCH x86_64)
endif()

# A 32-bit time_t ends on 2038-01-19, after which glibc's 32-bit time calls answer EOVERFLOW:
# every i386 target uses glibc's 64-bit time interface (which needs the 64-bit file interface).
# No public header carries time_t or off_t, so users need not build the same way.
if(ZORVIC_ARCH STREQUAL "i386" AND NOT WIN32)
  add_compile_definitions(_TIME_BITS=64 _FILE_OFFSET_BITS=64)
endif()

set(ZORVIC_WARNINGS -Wall -Wextra)
if(ZORVIC_WERROR)
  list(APPEND ZORVIC_WARNINGS -Werror)
endif()

if(ZORVIC_SANITIZE)
  add_compile_options(-fsanitize=${ZORVIC_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZORVIC_SANITIZE})
endif()

# The -gd twins: the same sources without optimisation, with the standard library's checks and
# ZORVIC_DEBUG_BUILD for the few debug-only behaviours. Both stay inside the twin's own build:
# a program that links a twin compiles as it chooses.
set(ZORVIC_GD_OPTIONS -O0 -g -UNDEBUG)
set(ZORVIC_GD_DEFINITIONS _GLIBCXX_ASSERTIONS ZORVIC_DEBUG_BUILD=1)

# Only names of the collection leave a shared library; hidden visibility does the real work, the
# version script keeps instantiations of standard templates (weak, default visibility) inside.
set(ZORVIC_EXPORT_MAP "${ZORVIC_ROOT}/cmake/exports.map")

# GoogleTest's death-test style: threadsafe re-executes the test program in the child; a cross
# toolchain whose emulator cannot start programs from a program sets fast (fork only).
if(NOT ZORVIC_DEATH_TEST_STYLE)
  set(ZORVIC_DEATH_TEST_STYLE threadsafe)
endif()

if(ZORVIC_BUILD_TESTS)
  enable_testing()
  include(GoogleTest)
  if(NOT TARGET gtest)
    if(EXISTS /usr/src/googletest/CMakeLists.txt)
      # Built from source so that every preset (-m32, sanitizers) gets a matching GoogleTest.
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
      add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_googletest" EXCLUDE_FROM_ALL SYSTEM)
    else()
      find_package(GTest REQUIRED)
      add_library(gtest ALIAS GTest::gtest)
      add_library(gtest_main ALIAS GTest::gtest_main)
      add_library(gmock ALIAS GTest::gmock)
    endif()
  endif()
endif()

set_property(GLOBAL PROPERTY ZORVIC_DELIVERABLES "")

# Windows (mingw-w64): a DLL exports what the export macros mark (dllexport) and nothing else,
# so no version script is needed; the DLL and its import library carry the deliverable's name
# (zorvic_system.dll, zorvic_system.dll.a). Programs and DLLs share one folder, where Windows
# looks for a program's DLLs first.
if(WIN32)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()
# Each DLL carries the shared entry point that turns off the loader's per-thread calls, unless
# it keeps them (THREAD_CALLS): the destructors of thread_local objects run from the DLL's own
# thread-detach callback, which the loader then skips too.
set(ZORVIC_DLL_MAIN "${ZORVIC_ROOT}/core/src/detail/win32/dll_main.cpp")
function(_zorvic_shared_win32 target thread_calls)
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  if(NOT thread_calls)
    target_sources(${target} PRIVATE "${ZORVIC_DLL_MAIN}")
  endif()
endfunction()
# A white-box test links the objects themselves, not the DLL: it must see the library's own
# declarations (dllexport), not the ones of a user (dllimport from a DLL it does not link).
function(_zorvic_objects_win32 objects name component)
  _zorvic_upper(NAME_UP ${name})
  _zorvic_upper(COMP_UP ${component})
  target_compile_definitions(${objects} INTERFACE ZORVIC_${NAME_UP}_SOURCE ZORVIC_${COMP_UP}_SOURCE)
endfunction()

function(_zorvic_upper out name)
  string(TOUPPER "${name}" up)
  string(REPLACE "-" "_" up "${up}")
  set(${out} "${up}" PARENT_SCOPE)
endfunction()

# Usage requirements common to the objects, the shared library and its twin.
function(_zorvic_setup target name component)
  _zorvic_upper(NAME_UP ${name})
  _zorvic_upper(COMP_UP ${component})
  target_compile_definitions(${target} PRIVATE ZORVIC_${NAME_UP}_SOURCE ZORVIC_${COMP_UP}_SOURCE)
  target_compile_options(${target} PRIVATE ${ZORVIC_WARNINGS})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target}
    PUBLIC "$<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>" "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>"
    PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC zorvic_core)
endfunction()

# Installed libraries find their siblings in their own directory, whatever the prefix.
function(_zorvic_shared target name thread_calls map)
  if(NOT map)
    set(map "${ZORVIC_EXPORT_MAP}")
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${target} VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")
  if(WIN32)
    _zorvic_shared_win32(${target} ${thread_calls})
  else()
    target_link_options(${target} PRIVATE "-Wl,--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
    if(NOT ZORVIC_SANITIZE)
      target_link_options(${target} PRIVATE "-Wl,--no-undefined")
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY ZORVIC_DELIVERABLES ${target})
  set_property(TARGET ${target} PROPERTY ZORVIC_EXPORTS_FILE "${CMAKE_CURRENT_SOURCE_DIR}/exports/${name}.txt")
endfunction()

# zorvic_add_library(<name> SOURCES <src>... [DEPS <library>...] [LIBS <external>...] [GD | GD_ONLY]
#                    [THREAD_CALLS] [EXPORT_MAP <file>])
#   <name>         the deliverable without prefix: system, math_c99f, stacktrace_noop, ...
#   DEPS           other deliverables of the collection (by <name>); the twin links their twins
#   LIBS           external link dependencies (PRIVATE), e.g. libdw
#   GD             also build zorvic_<name>-gd; GD_ONLY builds only the twin (always, whatever
#                  ZORVIC_BUILD_GD says, since it is then the deliverable itself)
#   THREAD_CALLS   the Windows DLL keeps the loader's thread attach and detach calls, which
#                  every other DLL turns off: a library with thread_local objects that have
#                  destructors needs them (tests/win32/thread_calls.cmake checks which do)
#   EXPORT_MAP     the linker version script, for a library whose interface is not zorvic's
#                  names (the drop-in malloc); cmake/exports.map otherwise
# Makes zorvic_<name>_objects (white-box tests link it), zorvic_<name>[-gd], alias zorvic::<name>.
# The checked-in export list of each deliverable is <dir>/exports/<name>.txt.
function(zorvic_add_library name)
  cmake_parse_arguments(ARG "GD;GD_ONLY;THREAD_CALLS" "EXPORT_MAP" "SOURCES;DEPS;LIBS" ${ARGN})
  get_filename_component(component "${CMAKE_CURRENT_SOURCE_DIR}" NAME)

  set(objects zorvic_${name}_objects)
  add_library(${objects} OBJECT ${ARG_SOURCES})
  _zorvic_setup(${objects} ${name} ${component})
  # White-box tests link the objects and see the private headers.
  target_include_directories(${objects} PUBLIC "$<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/src>")
  if(WIN32)
    _zorvic_objects_win32(${objects} ${name} ${component})
  endif()
  if(ARG_GD_ONLY)
    target_compile_options(${objects} PRIVATE ${ZORVIC_GD_OPTIONS})
    target_compile_definitions(${objects} PUBLIC ${ZORVIC_GD_DEFINITIONS})
  endif()
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(${objects} PUBLIC zorvic_${dep})
  endforeach()
  target_link_libraries(${objects} PUBLIC ${ARG_LIBS})

  if(NOT ARG_GD_ONLY)
    add_library(zorvic_${name} SHARED $<TARGET_OBJECTS:${objects}>)
    _zorvic_shared(zorvic_${name} ${name} ${ARG_THREAD_CALLS} "${ARG_EXPORT_MAP}")
    target_include_directories(zorvic_${name} PUBLIC
      "$<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>" "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
    target_link_libraries(zorvic_${name} PUBLIC zorvic_core)
    foreach(dep IN LISTS ARG_DEPS)
      target_link_libraries(zorvic_${name} PUBLIC zorvic_${dep})
    endforeach()
    target_link_libraries(zorvic_${name} PRIVATE ${ARG_LIBS})
    set_target_properties(zorvic_${name} PROPERTIES EXPORT_NAME ${name})
    add_library(zorvic::${name} ALIAS zorvic_${name})
    _zorvic_install_library(zorvic_${name} ${name})
    _zorvic_register_deliverable(${component} ${name} "${ARG_DEPS}")
    _zorvic_pkgconfig(zorvic_${name} "${ARG_DEPS}" "")
  endif()

  if(ARG_GD_ONLY OR (ARG_GD AND ZORVIC_BUILD_GD))
    set(gd zorvic_${name}-gd)
    add_library(${gd} SHARED ${ARG_SOURCES})
    _zorvic_setup(${gd} ${name} ${component})
    _zorvic_shared(${gd} ${name} ${ARG_THREAD_CALLS} "${ARG_EXPORT_MAP}")
    target_compile_options(${gd} PRIVATE ${ZORVIC_GD_OPTIONS})
    target_compile_definitions(${gd} PRIVATE ${ZORVIC_GD_DEFINITIONS})
    foreach(dep IN LISTS ARG_DEPS)
      if(TARGET zorvic_${dep}-gd)
        target_link_libraries(${gd} PUBLIC zorvic_${dep}-gd)
      else()
        target_link_libraries(${gd} PUBLIC zorvic_${dep})
      endif()
    endforeach()
    target_link_libraries(${gd} PRIVATE ${ARG_LIBS})
    set_target_properties(${gd} PROPERTIES EXPORT_NAME ${name}-gd)
    add_library(zorvic::${name}-gd ALIAS ${gd})
    if(ARG_GD_ONLY)
      add_library(zorvic::${name} ALIAS ${gd})
    endif()
    _zorvic_install_library(${gd} ${name}-gd)
    _zorvic_register_deliverable(${component} ${name}-gd "${ARG_DEPS}")
    _zorvic_pkgconfig(${gd} "${ARG_DEPS}" "-gd")
  endif()

  # A library without public headers (the drop-in malloc) installs none.
  if(NOT TARGET zorvic_install_headers_${component} AND IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/include")
    add_custom_target(zorvic_install_headers_${component})
    install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
endfunction()

function(_zorvic_pkgconfig target deps suffix)
  set(requires "")
  foreach(dep IN LISTS deps)
    if(TARGET zorvic_${dep}${suffix})
      string(APPEND requires " zorvic_${dep}${suffix}")
    else()
      string(APPEND requires " zorvic_${dep}")
    endif()
  endforeach()
  string(REGEX REPLACE "^zorvic_" "" deliverable ${target})
  _zorvic_pc_conflicts(conflicts ${deliverable})
  _zorvic_write_pc(${target} "${requires}" "-l${target}" "${conflicts}")
endfunction()

# zorvic_<name>.pc, relocatable: every path is relative to the directory the file is installed in.
# It asks for no language standard (C++17 is the minimum; C users of the math header need none).
function(_zorvic_write_pc target requires libs conflicts)
  set(pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  if(IS_ABSOLUTE "${pc_dir}")
    set(ZORVIC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH up "/${pc_dir}" "/")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(ZORVIC_PC_PREFIX "\${pcfiledir}/${up}")
  endif()
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(ZORVIC_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(ZORVIC_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  set(ZORVIC_PC_NAME ${target})
  set(ZORVIC_PC_REQUIRES "${requires}")
  set(ZORVIC_PC_LIBS "${libs}")
  set(ZORVIC_PC_CONFLICTS "")
  if(conflicts)
    set(ZORVIC_PC_CONFLICTS "Conflicts: ${conflicts}\n")
  endif()
  configure_file("${ZORVIC_ROOT}/cmake/zorvic.pc.in" "${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc" DESTINATION ${pc_dir})
endfunction()

# zorvic_add_test(<library> <unit> SOURCES <src>... [LIBS <target>...] [LABELS <label>...]
#                 [ENVIRONMENT <VAR=value>] [NO_MAIN])
# Builds <library>_<unit>_test with GoogleTest; ctest names are "<library>.<Suite>.<Test>" and
# carry the labels <library> and LABELS (e.g. concurrency, stress). NO_MAIN: the test brings main().
function(zorvic_add_test library unit)
  if(NOT ZORVIC_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_MAIN" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  set(target ${library}_${unit}_test)
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${ZORVIC_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} gmock)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${target} PRIVATE gtest_main)
  endif()
  target_compile_definitions(${target} PRIVATE ZORVIC_ARCH_NAME="${ZORVIC_ARCH}")
  target_include_directories(${target} PRIVATE "${ZORVIC_ROOT}/tests/support")  # emulator.hpp
  # Properties reach the discovered tests flattened, so a list cannot be passed: the labels are
  # joined into one comma-separated label (ctest -L matches by pattern, so -L concurrency and
  # -L <library> both select), and the death-test style goes on the command line.
  string(JOIN "," labels ${library} ${ARG_LABELS})
  set(properties LABELS "${labels}" TIMEOUT 300)
  if(ARG_ENVIRONMENT)
    list(LENGTH ARG_ENVIRONMENT n)
    if(n GREATER 1)
      message(FATAL_ERROR "zorvic_add_test(${library} ${unit}): one ENVIRONMENT variable at most")
    endif()
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${library}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    EXTRA_ARGS --gtest_death_test_style=${ZORVIC_DEATH_TEST_STYLE}
    PROPERTIES ${properties})
endfunction()

# zorvic_add_benchmark(<name> SOURCES <src>... [LIBS <target>...]): bench_<name>, Google Benchmark.
function(zorvic_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} ${ARG_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${ZORVIC_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# Installs the CMake package: find_package(zorvic CONFIG COMPONENTS system chrono ...).
function(zorvic_install_package)
  install(TARGETS zorvic_core EXPORT zorvic-targets)
  install(EXPORT zorvic-targets NAMESPACE zorvic:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zorvic)
  zorvic_write_component_list("${PROJECT_BINARY_DIR}/zorvic-components.cmake")
  configure_package_config_file("${ZORVIC_ROOT}/cmake/zorvic-config.cmake.in"
    "${PROJECT_BINARY_DIR}/zorvic-config.cmake" INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zorvic)
  write_basic_package_version_file("${PROJECT_BINARY_DIR}/zorvic-config-version.cmake"
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/zorvic-config.cmake" "${ZORVIC_ROOT}/cmake/zorvic-alternatives.cmake"
    "${PROJECT_BINARY_DIR}/zorvic-config-version.cmake" "${PROJECT_BINARY_DIR}/zorvic-components.cmake"
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zorvic)
endfunction()
