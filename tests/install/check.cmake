# The installed package as users meet it. STEP selects one part:
#   prefix      installs the build tree, then moves the installed tree elsewhere (everything must
#               still work from there: relocatable .pc files, libraries that find their siblings)
#   cmake       the consumer project through find_package(), and its two failing cases
#   pkg-config  the same programs built by plain compiler commands from pkg-config's flags
#   subproject  zorvic built inside a parent project with ZORVIC_COMPONENTS=timer
#   unknown-component  configuring zorvic with a component that does not exist must stop
# Variables: WORK_DIR, BUILD_DIR, SOURCE_DIR (tests/install), ZORVIC_SOURCE_DIR, GENERATOR,
# CC, CXX, C_FLAGS, CXX_FLAGS, HAVE_GD (the -gd twins were built). A Windows build also gives
# WINDOWS=ON, TOOLCHAIN (its toolchain file, for the consumers), EMULATOR (what runs a Windows
# program) and RUNTIME_DIRS (the folders of the compiler's runtime DLLs, joined by ':'): the
# programs then run as the README tells users, with WINEPATH = the prefix's bin folder and the
# runtime's folders.
cmake_minimum_required(VERSION 3.25)
set(prefix "${WORK_DIR}/prefix")

function(run what)
  cmake_parse_arguments(ARG "FAIL" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${ARG_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(ARG_FAIL AND rc EQUAL 0)
    message(FATAL_ERROR "${what} succeeded but must fail:\n${out}${err}")
  elseif(NOT ARG_FAIL AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${out}${err}" PARENT_SCOPE)
  endif()
endfunction()

function(expect what text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected to match '${pattern}', got:\n${text}")
  endif()
endfunction()

function(expect_not what text pattern)
  if(text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: must not match '${pattern}', got:\n${text}")
  endif()
endfunction()

# Programs run with a clean loader path: only run paths may find the libraries (on Windows,
# only the WINEPATH the README gives).
if(WINDOWS)
  string(REPLACE ":" ";" runtime_dirs "${RUNTIME_DIRS}")
  set(wine_path "")
  foreach(folder IN ITEMS "${prefix}/bin" ${runtime_dirs})
    string(REPLACE "/" "\\" folder "Z:${folder}")
    list(APPEND wine_path "${folder}")
  endforeach()
  set(ENV{WINEPATH} "${wine_path}")  # a list: entries joined by ';', as Wine wants them
endif()
function(run_program what program)
  if(WINDOWS)
    run("${what}" COMMAND ${EMULATOR} ${program}.exe ${ARGN} OUTPUT out)
  else()
    run("${what}" COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${program} ${ARGN} OUTPUT out)
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(GLOB libdir LIST_DIRECTORIES true "${prefix}/lib*")
file(GLOB pcdir LIST_DIRECTORIES true "${prefix}/lib*/pkgconfig")

if(STEP STREQUAL "prefix")
  file(REMOVE_RECURSE "${WORK_DIR}")
  run("cmake --install" COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/staging")
  file(RENAME "${WORK_DIR}/staging" "${prefix}")
  file(GLOB libdir LIST_DIRECTORIES true "${prefix}/lib*")
  if(WINDOWS)
    # DLLs in bin, where programs find them through the search path; import libraries in lib.
    file(GLOB dlls "${prefix}/bin/zorvic_*.dll")
    file(GLOB import_libraries "${libdir}/zorvic_*.dll.a")
    if(NOT dlls OR NOT import_libraries)
      message(FATAL_ERROR "no DLL in ${prefix}/bin or no import library in ${libdir}")
    endif()
  else()
    file(GLOB libraries "${libdir}/libzorvic_*.so.*.*.*")
    if(NOT libraries)
      message(FATAL_ERROR "no library installed in ${libdir}")
    endif()
    find_program(READELF NAMES readelf REQUIRED)
    foreach(library IN LISTS libraries)
      run("readelf -d ${library}" COMMAND ${READELF} -d "${library}" OUTPUT dynamic)
      expect("run path of ${library}" "${dynamic}" "\\((RUNPATH|RPATH)\\)[^\n]*\\[\\$ORIGIN\\]")
    endforeach()
  endif()
  file(GLOB pcfiles "${libdir}/pkgconfig/*.pc")
  foreach(pc IN LISTS pcfiles)
    file(READ "${pc}" text)
    expect_not("${pc}" "${text}" "-std=|${WORK_DIR}")
  endforeach()

elseif(STEP STREQUAL "cmake")
  set(build "${WORK_DIR}/cmake-consumer")
  # What a user gives: the prefix; a cross build its toolchain file instead of the compilers.
  if(WINDOWS)
    set(compilers -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
    set(c_compiler -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  else()
    set(compilers -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX})
    set(c_compiler -DCMAKE_C_COMPILER=${CC})
  endif()
  set(configure ${CMAKE_COMMAND} -G "${GENERATOR}" -S "${SOURCE_DIR}" -DCMAKE_PREFIX_PATH=${prefix}
      ${compilers} "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCONSUMER_CHRONO_GD=${HAVE_GD})
  file(REMOVE_RECURSE "${build}" "${build}-c" "${build}-misspelt" "${build}-clash")
  run("configuring the consumer" COMMAND ${configure} -B "${build}")
  run("building the consumer" COMMAND ${CMAKE_COMMAND} --build "${build}")
  foreach(program timer_user math_user twin_user signals_user trace_user)
    run_program("${program}" "${build}/${program}")
    expect("${program}" "${out}" "^${program}")
    expect_not("${program}" "${out}" "stack-trace backends")
  endforeach()

  run("configuring the C consumer" COMMAND ${CMAKE_COMMAND} -G "${GENERATOR}" -S "${SOURCE_DIR}/c_only"
      -B "${build}-c" -DCMAKE_PREFIX_PATH=${prefix} ${c_compiler} "-DCMAKE_C_FLAGS=${C_FLAGS}")
  run("building the C consumer" COMMAND ${CMAKE_COMMAND} --build "${build}-c")
  run_program("the C consumer" "${build}-c/math_user")
  expect("the C consumer" "${out}" "^math_user")

  run("a misspelt component" FAIL COMMAND ${configure} -B "${build}-misspelt" -DCONSUMER_CASE=misspelt
      OUTPUT out)
  expect("a misspelt component" "${out}" "no component chrno in this installation")
  expect("a misspelt component" "${out}" "  system \\(system[ )]")
  expect("a misspelt component" "${out}" "  stacktrace \\(stacktrace_windbg ")

  run("linking both stack-trace backends" FAIL COMMAND ${configure} -B "${build}-clash" -DCONSUMER_CASE=clash
      OUTPUT out)
  # CMake reflows a message's text into indented lines.
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  expect("linking both stack-trace backends" "${flat}"
         "trace_user links zorvic::stacktrace_windbg and zorvic::stacktrace_noop \\(or their -gd twins\\), which are alternatives of the stacktrace component: link exactly one of zorvic::stacktrace_windbg and zorvic::stacktrace_noop")

elseif(STEP STREQUAL "pkg-config")
  find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
  set(pkg ${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${pcdir}" --unset=PKG_CONFIG_PATH ${PKG_CONFIG})
  set(out_dir "${WORK_DIR}/pkg-config-consumer")
  file(REMOVE_RECURSE "${out_dir}")
  file(MAKE_DIRECTORY "${out_dir}")
  separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
  # The run path the README shows: pkg-config's libdir of the package.
  run("pkg-config libdir" COMMAND ${pkg} --variable=libdir zorvic_system OUTPUT pc_libdir)
  string(STRIP "${pc_libdir}" pc_libdir)
  set(link_flags -Wl,--as-needed -Wl,--enable-new-dtags "-Wl,-rpath,${pc_libdir}")

  # Builds <program> from <source> with the flags of the packages; the include directory must be
  # the installed one, wherever the tree was moved.
  function(build_with program compiler flags source)
    run("pkg-config ${ARGN}" COMMAND ${pkg} --cflags --libs ${ARGN} OUTPUT pc_flags)
    expect_not("pkg-config ${ARGN}" "${pc_flags}" "-std=")
    string(STRIP "${pc_flags}" pc_flags)
    separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
    run("compiling ${program}" COMMAND ${compiler} ${flags} "${SOURCE_DIR}/${source}" ${pc_flags} ${link_flags}
        -o "${out_dir}/${program}")
  endfunction()

  run("pkg-config includedir" COMMAND ${pkg} --variable=includedir zorvic_chrono OUTPUT includedir)
  string(STRIP "${includedir}" includedir)
  if(NOT EXISTS "${includedir}/zorvic/chrono/chrono.hpp")
    message(FATAL_ERROR "pkg-config's includedir of zorvic_chrono (${includedir}) does not hold its headers")
  endif()

  build_with(timer_user ${CXX} "${cxx_flags};-std=c++20" timer_user.cpp zorvic_timer)
  build_with(math_user ${CC} "${c_flags}" math_user.c zorvic_math)
  set(twins zorvic_atomic-gd)
  set(twin_flags ${cxx_flags} -std=c++20)
  if(HAVE_GD)
    list(APPEND twins zorvic_chrono-gd)
    list(APPEND twin_flags -DZORVIC_CONSUMER_CHRONO_GD)
  endif()
  build_with(twin_user ${CXX} "${twin_flags}" twin_user.cpp ${twins})
  # C++17 is the least the headers need; pkg-config names no standard (Clang's default is older).
  build_with(signals_user ${CXX} "${cxx_flags};-std=c++17" signals_user.cpp zorvic_signals)
  build_with(trace_user ${CXX} "${cxx_flags}" trace_user.cpp zorvic_stacktrace_windbg)
  foreach(program timer_user math_user twin_user signals_user trace_user)
    run_program("${program}" "${out_dir}/${program}")
    expect("${program}" "${out}" "^${program}")
    expect_not("${program}" "${out}" "stack-trace backends")
  endforeach()

  # Both backends on one link line: the link names bring one marker each, which clash.
  run("pkg-config with both stack-trace backends" OUTPUT both_flags
      COMMAND ${pkg} --cflags --libs zorvic_stacktrace_noop zorvic_stacktrace_windbg)
  string(STRIP "${both_flags}" both_flags)
  separate_arguments(both_flags UNIX_COMMAND "${both_flags}")
  run("linking both backends" FAIL OUTPUT out
      COMMAND ${CXX} ${cxx_flags} "${SOURCE_DIR}/trace_user.cpp" ${both_flags} ${link_flags}
              -o "${out_dir}/trace_both")
  expect("linking both backends" "${out}" "multiple definition of `zorvic_stacktrace_link_exactly_one_backend'")

elseif(STEP STREQUAL "subproject")
  set(build "${WORK_DIR}-subproject")
  file(REMOVE_RECURSE "${build}")
  run("configuring the parent project" OUTPUT out
      COMMAND ${CMAKE_COMMAND} -G "${GENERATOR}" -S "${SOURCE_DIR}/subproject" -B "${build}"
              -DZORVIC_SOURCE_DIR=${ZORVIC_SOURCE_DIR} -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
              "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
  expect("configuring the parent project" "${out}" "building system, chrono too")
  run("building the parent project" COMMAND ${CMAKE_COMMAND} --build "${build}")
  run_program("the parent's program" "${build}/timer_user")
  expect("the parent's program" "${out}" "^timer_user")

elseif(STEP STREQUAL "unknown-component")
  file(REMOVE_RECURSE "${WORK_DIR}-unknown")
  run("ZORVIC_COMPONENTS with an unknown name" FAIL OUTPUT out
      COMMAND ${CMAKE_COMMAND} -G "${GENERATOR}" -S "${ZORVIC_SOURCE_DIR}" -B "${WORK_DIR}-unknown"
              -DZORVIC_COMPONENTS=chrno -DZORVIC_BUILD_TESTS=OFF -DZORVIC_BUILD_EXAMPLES=OFF
              -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX})
  expect("ZORVIC_COMPONENTS with an unknown name" "${out}" "unknown component\\(s\\) chrno")
  expect("ZORVIC_COMPONENTS with an unknown name" "${out}" "The components are: system chrono timer")
  file(REMOVE_RECURSE "${WORK_DIR}-unknown")

else()
  message(FATAL_ERROR "check.cmake: unknown STEP '${STEP}'")
endif()
