# SPDX-License-Identifier: GPL-3.0-or-later
# tools/spdx.sh on a scratch folder with a file of each kind: --check lists exactly the source
# files that lack the licence line and fails; the script adds the line in each file's own
# comment form, after a #! line, keeping the mode; data files, Markdown and a file that
# names another licence stay as they were; a second run changes nothing and --check passes.
#   cmake -DSCRIPT=<tools/spdx.sh> -DWORK_DIR=<scratch> -P spdx.cmake
cmake_minimum_required(VERSION 3.16)
set(dir "${WORK_DIR}/spdx")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}/sub")
set(line "SPDX-License-Identifier: GPL-3.0-or-later")

# name | content before | content after (empty: unchanged)
set(cases
    "code.cpp|int main() {}\n|// ${line}\nint main() {}\n"
    "empty.h||// ${line}\n"
    "sub/version.h.in|#pragma once\n|// ${line}\n#pragma once\n"
    "sub/CMakeLists.txt|project(x)\n|# ${line}\nproject(x)\n"
    "rules.cmake|set(a 1)\n|# ${line}\nset(a 1)\n"
    "makefile|all:\n\ttrue\n|# ${line}\nall:\n\ttrue\n"
    "run|#!/bin/sh\necho hi\n|#!/bin/sh\n# ${line}\necho hi\n"
    "tool.py|#!/usr/bin/env python3\n\"\"\"Doc.\"\"\"\n|#!/usr/bin/env python3\n# ${line}\n\"\"\"Doc.\"\"\"\n"
    "page.6|.TH PAGE 6\n|.\\\" ${line}\n.TH PAGE 6\n"
    "other.sh|#!/bin/sh\n# SPDX-License-Identifier: MIT\nexit 0\n|"
    "games.pgn|[Event \"x\"]\n|"
    "openings.epd|8/8/8/8/8/8/8/K6k w - -\n|"
    "notes.md|# Notes\n|"
    "corpus.txt|uci\n|")
set(files "")
set(sources "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 before)
  list(GET case 2 after)
  file(WRITE "${dir}/${name}" "${before}")
  list(APPEND files "${dir}/${name}")
  if(NOT after STREQUAL "")
    list(APPEND sources "${name}")
  endif()
endforeach()
file(CHMOD "${dir}/run" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# 1. --check: fails and names the source files without the line, nothing else
execute_process(COMMAND sh "${SCRIPT}" --check ${files} RESULT_VARIABLE rc OUTPUT_VARIABLE listed
                ERROR_QUIET)
string(REGEX REPLACE "[^\n]*/spdx/" "" listed "${listed}")  # named from the repository root
string(REGEX REPLACE "\n$" "" listed "${listed}")
string(REPLACE "\n" ";" listed "${listed}")
list(SORT listed)
list(SORT sources)
if(NOT rc EQUAL 1 OR NOT listed STREQUAL sources)
  message(FATAL_ERROR "spdx.sh --check gave ${rc} and listed\n  ${listed}\nnot\n  ${sources}")
endif()

# 2. Adding: each file as expected, the script still executable; twice, the second changing nothing
foreach(run 1 2)
  execute_process(COMMAND sh "${SCRIPT}" ${files} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "spdx.sh (run ${run}) gave ${rc}:\n${out}${err}")
  endif()
  if(run EQUAL 2 AND NOT out STREQUAL "")
    message(FATAL_ERROR "spdx.sh changed files on its second run:\n${out}")
  endif()
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 name)
    list(GET case 1 before)
    list(GET case 2 after)
    if(after STREQUAL "")
      set(after "${before}")
    endif()
    file(READ "${dir}/${name}" text)
    if(NOT text STREQUAL after)
      message(FATAL_ERROR "after spdx.sh (run ${run}) ${name} reads\n${text}\nnot\n${after}")
    endif()
  endforeach()
endforeach()
execute_process(COMMAND test -x "${dir}/run" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "spdx.sh lost the execute bit of a script")
endif()

# 3. --check passes now
execute_process(COMMAND sh "${SCRIPT}" --check ${files} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "spdx.sh --check after adding gave ${rc}:\n${out}${err}")
endif()
file(REMOVE_RECURSE "${dir}")
