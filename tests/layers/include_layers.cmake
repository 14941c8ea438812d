# SPDX-License-Identifier: GPL-3.0-or-later
# The layers of the sources look only down: board/ <- eval/, book/ <- search/ <- shell/
# (book/builder/ beside the book). Scans every source below shell/ for
# its #include "..." lines and fails on an include of a folder the file's folder must not
# see, and on two folders that include each other.
#
#   cmake -DSOURCE_DIR=<repository> -P include_layers.cmake

cmake_minimum_required(VERSION 3.16)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# The folders each folder may include (itself included).
set(allowed_board "board")
set(allowed_eval "board;eval")
set(allowed_book "board;book")
set(allowed_book/builder "board;book;book/builder")
set(allowed_search "board;eval;book;search")

# The folder of a path below SOURCE_DIR: its first component, book/builder kept apart.
function(folder_of path out)
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${path}")
  if(rel MATCHES "^book/builder/")
    set(${out} "book/builder" PARENT_SCOPE)
  elseif(rel MATCHES "^([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(failures "")
set(edges "")
foreach(dir board eval search book)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${dir}/*.cpp" "${SOURCE_DIR}/${dir}/*.h")
  foreach(source ${sources})
    folder_of("${source}" from)
    get_filename_component(source_dir "${source}" DIRECTORY)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" name "${line}")
      # Relative to the including file, else to the repository (include directory)
      get_filename_component(target "${name}" ABSOLUTE BASE_DIR "${source_dir}")
      if(NOT EXISTS "${target}")
        get_filename_component(target "${name}" ABSOLUTE BASE_DIR "${SOURCE_DIR}")
      endif()
      folder_of("${target}" to)
      file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
      if(NOT to)
        list(APPEND failures "${where}: #include \"${name}\" lies outside the source folders")
        continue()
      endif()
      if(NOT to IN_LIST allowed_${from})
        list(APPEND failures "${where}: #include \"${name}\": ${from}/ must not include ${to}/")
      endif()
      if(NOT to STREQUAL from)
        list(APPEND edges "${from}>${to}")
      endif()
    endforeach()
  endforeach()
endforeach()

# Two folders that include each other
list(REMOVE_DUPLICATES edges)
foreach(edge ${edges})
  string(REPLACE ">" ";" pair "${edge}")
  list(GET pair 0 a)
  list(GET pair 1 b)
  if("${b}>${a}" IN_LIST edges AND a STRLESS b)
    list(APPEND failures "${a}/ and ${b}/ include each other")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes that do not look down:\n  ${text}")
endif()
list(LENGTH edges count)
message(STATUS "Includes look down (${count} folder pairs)")
