# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh temporary prefix and checks the tree: the program (which
# must start and name itself), the book builder, both manual pages, the README and the licence.
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DVERSION=<version> -P install_tree.cmake
set(prefix "${WORK_DIR}/install-tree")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

foreach(path bin/tamsk bin/tamsk-book share/man/man6/tamsk.6 share/man/man6/tamsk-book.6
             share/doc/tamsk/README.md share/doc/tamsk/COPYING)
  if(NOT EXISTS "${prefix}/${path}")
    message(FATAL_ERROR "missing from the installed tree: ${path}")
  endif()
endforeach()

execute_process(COMMAND "${prefix}/bin/tamsk" --version RESULT_VARIABLE rc OUTPUT_VARIABLE version)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "Tamsk v${VERSION}\n")
  message(FATAL_ERROR "the installed tamsk --version gave ${rc}: ${version}")
endif()
file(REMOVE_RECURSE "${prefix}")
