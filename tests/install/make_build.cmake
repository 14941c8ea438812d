# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the engine with the top-level makefile in a copy of the source tree, as an
# engine-testing framework does (`make -jN EXE=name CXX=compiler` in the source folder);
# checks that it compiles with the CMake Release build's flags, and reads its bench as such
# a framework reads it: the node total and the speed on the last lines, found within 60
# seconds, the same total on a second run and the same total as the CMake build's engine.
# Then `make` without EXE gives ./tamsk, and `make clean` removes both engines and the
# build folder.
#   cmake -DSOURCE_DIR=<src> -DBUILD_DIR=<build> -DENGINE=<tamsk of the CMake build>
#         -DCXX=<compiler> -DWORK_DIR=<scratch> -P make_build.cmake
cmake_minimum_required(VERSION 3.16)
find_program(MAKE NAMES make gmake)
if(NOT MAKE)
  message(FATAL_ERROR "make is not installed: apt-get install make")
endif()

# 1. A copy of the source tree without build folders or version control
set(src "${WORK_DIR}/make-source")
file(REMOVE_RECURSE "${src}")
file(MAKE_DIRECTORY "${src}")
file(RELATIVE_PATH build_in_source "${SOURCE_DIR}" "${BUILD_DIR}")
string(REGEX REPLACE "/.*" "" build_in_source "${build_in_source}")
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(entry ${entries})
  if(NOT entry MATCHES "^(build.*|\\.git)$" AND NOT entry STREQUAL build_in_source)
    file(COPY "${SOURCE_DIR}/${entry}" DESTINATION "${src}")
  endif()
endforeach()

# 2. make -j2 EXE=tamsk-ob CXX=<a wrapper that logs its calls and runs the compiler>
set(wrapper "${WORK_DIR}/make-cxx")
set(cxx_log "${WORK_DIR}/make-cxx.log")
file(REMOVE "${cxx_log}")
file(WRITE "${wrapper}" "#!/bin/sh\necho \"$*\" >> '${cxx_log}'\nexec '${CXX}' \"$@\"\n")
file(CHMOD "${wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(run_make)
  execute_process(COMMAND "${MAKE}" ${ARGN} WORKING_DIRECTORY "${src}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "make ${ARGN} failed (${rc}):\n${out}")
  endif()
endfunction()

run_make(-j2 EXE=tamsk-ob "CXX=${wrapper}")
if(NOT EXISTS "${src}/tamsk-ob")
  message(FATAL_ERROR "make EXE=tamsk-ob left no ./tamsk-ob")
endif()
file(READ "${cxx_log}" compiled)
if(NOT compiled MATCHES "shell/main\\.cpp")
  message(FATAL_ERROR "the engine was not compiled with CXX=${wrapper}; it saw:\n${compiled}")
endif()

# The compiler flags and definitions are those of the CMake Release build
file(STRINGS "${BUILD_DIR}/CMakeCache.txt" build_type REGEX "^CMAKE_BUILD_TYPE:")
if(build_type MATCHES "=Release$")
  foreach(target tamsk_core tamsk)
    foreach(dir "${BUILD_DIR}" "${src}/build-make")
      file(STRINGS "${dir}/CMakeFiles/${target}.dir/flags.make" flags REGEX "^CXX_(FLAGS|DEFINES) =")
      list(APPEND seen "${flags}")
    endforeach()
    list(GET seen 0 1 cmake_flags)
    list(GET seen 2 3 make_flags)
    if(NOT cmake_flags STREQUAL make_flags)
      message(FATAL_ERROR "make compiles ${target} with ${make_flags}, CMake with ${cmake_flags}")
    endif()
    set(seen "")
  endforeach()
else()
  message(STATUS "${BUILD_DIR} is no Release build: its compiler flags are not compared")
endif()

# 3. The bench as OpenBench reads it: the output from the last line up, every character
#    other than a letter, digit or blank made a blank, and the first "N nodes" or "nodes N"
#    and the first "N nps" or "nps N" found, case ignored.
function(read_bench engine out_nodes out_nps)
  string(TIMESTAMP start "%s")
  execute_process(COMMAND "${engine}" bench WORKING_DIRECTORY "${WORK_DIR}" TIMEOUT 300
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_QUIET)
  string(TIMESTAMP end "%s")
  math(EXPR seconds "${end} - ${start}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${engine} bench failed (${rc}):\n${text}")
  endif()
  if(seconds GREATER_EQUAL 60)
    message(FATAL_ERROR "${engine} bench took ${seconds} s; OpenBench allows less than 60")
  endif()
  string(TOUPPER "${text}" text)
  string(REGEX REPLACE "[^A-Z0-9 \n]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(REVERSE lines)
  set(nodes "")
  set(nps "")
  foreach(line IN LISTS lines)
    if(nodes STREQUAL "" AND line MATCHES "([0-9]+) NODES|NODES +([0-9]+)")
      set(nodes "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    endif()
    if(nps STREQUAL "" AND line MATCHES "([0-9]+) NPS|NPS +([0-9]+)")
      set(nps "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    endif()
  endforeach()
  if(nodes STREQUAL "" OR nps STREQUAL "")
    message(FATAL_ERROR "${engine} bench shows no node total (${nodes}) or speed (${nps}):\n${text}")
  endif()
  message(STATUS "${engine} bench: ${nodes} nodes, ${nps} nps, ${seconds} s")
  set(${out_nodes} "${nodes}" PARENT_SCOPE)
  set(${out_nps} "${nps}" PARENT_SCOPE)
endfunction()

read_bench("${src}/tamsk-ob" first first_nps)
read_bench("${src}/tamsk-ob" second second_nps)
read_bench("${ENGINE}" reference reference_nps)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "two bench runs of the make build differ: ${first} and ${second} nodes")
endif()
if(NOT first STREQUAL reference)
  message(FATAL_ERROR "the make build benches ${first} nodes, the CMake build ${reference}")
endif()

# 4. Without EXE: the same engine at ./tamsk; make clean removes what the builds made
run_make("CXX=${wrapper}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${src}/tamsk" "${src}/tamsk-ob"
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "plain make built no ./tamsk equal to ./tamsk-ob")
endif()
run_make(clean)
foreach(path tamsk tamsk-ob build-make)
  if(EXISTS "${src}/${path}")
    message(FATAL_ERROR "make clean left ${path}")
  endif()
endforeach()
if(NOT EXISTS "${src}/makefile" OR NOT EXISTS "${src}/shell/main.cpp")
  message(FATAL_ERROR "make clean removed sources")
endif()
file(REMOVE_RECURSE "${src}")
