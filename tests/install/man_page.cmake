# SPDX-License-Identifier: GPL-3.0-or-later
# Renders a manual page as "man --warnings -l" does and fails on any warning.
#   cmake -DPAGE=<file> -P man_page.cmake
find_program(MAN man)
if(NOT MAN)
  message(FATAL_ERROR "man is not installed: apt-get install man-db groff-base")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 "${MAN}" --warnings -l "${PAGE}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man --warnings -l ${PAGE} gave ${rc}:\n${warnings}")
endif()
if(NOT text MATCHES "SYNOPSIS")
  message(FATAL_ERROR "man -l ${PAGE} rendered no page:\n${text}")
endif()
