# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package with cpack into a scratch folder and checks it as dpkg and
# lintian see it: the file name, the control fields (shared-library dependencies included),
# the files with their modes, the version in the programs, the manual pages and the
# changelog, compressed files without name or time stamp, the machine-readable copyright
# file, and no lintian error.
#   cmake -DCPACK=<cpack> -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DVERSION=<version>
#         -P package.cmake
cmake_minimum_required(VERSION 3.16)
foreach(tool dpkg-deb dpkg-shlibdeps file gzip lintian)
  find_program(tool_path ${tool})
  if(NOT tool_path)
    message(FATAL_ERROR "${tool} is not installed: apt-get install dpkg-dev file lintian")
  endif()
  unset(tool_path CACHE)
endforeach()

set(out "${WORK_DIR}/package")
file(REMOVE_RECURSE "${out}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${out}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed (${rc}):\n${log}")
endif()
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(deb "${out}/tamsk_${VERSION}_${arch}.deb")
if(NOT EXISTS "${deb}")
  file(GLOB made "${out}/*.deb")
  message(FATAL_ERROR "cpack wrote no tamsk_${VERSION}_${arch}.deb but: ${made}")
endif()

set(problems "")
macro(problem text)
  string(APPEND problems "\n  ${text}")
endmacro()

# 1. Control fields
function(control_field name out)
  execute_process(COMMAND dpkg-deb --field "${deb}" ${name} OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
foreach(field "Package=tamsk" "Version=${VERSION}" "Architecture=${arch}" "Section=games"
              "Priority=optional")
  string(REPLACE "=" ";" field "${field}")
  list(GET field 0 name)
  list(GET field 1 expected)
  control_field(${name} value)
  if(NOT value STREQUAL expected)
    problem("control field ${name} is '${value}', not '${expected}'")
  endif()
endforeach()
control_field(Maintainer value)
if(NOT value MATCHES "^[^<>\n]+ <[^<>@ \n]+@[^<>@ \n]+>$")
  problem("Maintainer '${value}' is not 'Name <address>'")
endif()
control_field(Depends value)
foreach(library libc6 libstdc\\+\\+6)
  if(NOT value MATCHES "(^|, )${library} \\(>= ")
    problem("Depends '${value}' names no version of ${library} (dpkg-shlibdeps)")
  endif()
endforeach()
control_field(Description value)
if(NOT value MATCHES "^chess engine for UCI chess interfaces\n .*tamsk-book")
  problem("Description has no summary line and long text naming tamsk-book:\n${value}")
endif()

# 2. The files and their modes, owned by root, and nothing else
execute_process(COMMAND dpkg-deb --contents "${deb}" OUTPUT_VARIABLE listing)
string(REPLACE "\n" ";" listing "${listing}")
set(expected_files
    "-rwxr-xr-x ./usr/games/tamsk"
    "-rwxr-xr-x ./usr/games/tamsk-book"
    "-rw-r--r-- ./usr/share/man/man6/tamsk.6.gz"
    "-rw-r--r-- ./usr/share/man/man6/tamsk-book.6.gz"
    "-rw-r--r-- ./usr/share/doc/tamsk/README.md.gz"
    "-rw-r--r-- ./usr/share/doc/tamsk/copyright"
    "-rw-r--r-- ./usr/share/doc/tamsk/changelog.gz")
set(files "")
foreach(line IN LISTS listing)
  if(line MATCHES "^([-dlrwxs]+) +([^ ]+) +[0-9]+ +[^ ]+ +[^ ]+ +(.+)$")
    set(mode "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_3}")
    if(NOT CMAKE_MATCH_2 STREQUAL "root/root")
      problem("${path} belongs to ${CMAKE_MATCH_2}")
    endif()
    if(mode MATCHES "^d")
      if(NOT mode STREQUAL "drwxr-xr-x")
        problem("folder ${path} has mode ${mode}")
      endif()
    else()
      list(APPEND files "${mode} ${path}")
    endif()
  endif()
endforeach()
list(SORT files)
list(SORT expected_files)
if(NOT files STREQUAL expected_files)
  string(REPLACE ";" "\n    " files "${files}")
  problem("the package holds\n    ${files}")
endif()

# 3. What the files say
set(root "${out}/root")
execute_process(COMMAND dpkg-deb --extract "${deb}" "${root}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --extract failed${problems}")
endif()
execute_process(COMMAND "${root}/usr/games/tamsk" --version OUTPUT_VARIABLE text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT text STREQUAL "Tamsk v${VERSION}\n")
  problem("tamsk --version gave ${rc}: '${text}'")
endif()
file(WRITE "${out}/uci.txt" "uci\nquit\n")
execute_process(COMMAND "${root}/usr/games/tamsk" INPUT_FILE "${out}/uci.txt" OUTPUT_VARIABLE text)
if(NOT text MATCHES "^id name Tamsk v${VERSION}\n.*uciok\n")
  problem("tamsk answers uci with:\n${text}")
endif()
execute_process(COMMAND "${root}/usr/games/tamsk-book" --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT text MATCHES "tamsk-book build")
  problem("tamsk-book --help gave ${rc}: '${text}'")
endif()

# The header of a gzip member: magic, deflate, no flags (no file name), time stamp 0
set(fixed_gzip_header "1f8b08000000000002")
foreach(page tamsk tamsk-book)
  set(file "${root}/usr/share/man/man6/${page}.6.gz")
  execute_process(COMMAND gzip -dc "${file}" OUTPUT_VARIABLE text)
  string(TOUPPER "${page}" title)
  if(NOT text MATCHES "^(\\.\\\\\"[^\n]*\n)*\\.TH ${title} 6 \"[^\"]+\" \"Tamsk ${VERSION}\" \"Games\"\n")
    problem("manual page ${page} does not begin (after comment lines) with its .TH line for Tamsk ${VERSION}")
  endif()
endforeach()
execute_process(COMMAND gzip -dc "${root}/usr/share/doc/tamsk/changelog.gz" OUTPUT_VARIABLE text)
if(NOT text MATCHES "^tamsk \\(${VERSION}\\) unstable; urgency=medium\n\n  \\* .*\n\n -- [^\n]+ <[^\n]+>  [A-Z][a-z][a-z], [0-9][0-9] [A-Z][a-z][a-z] [0-9]+ [0-9:]+ \\+0000\n$")
  problem("changelog.gz is no Debian changelog entry for ${VERSION}:\n${text}")
endif()
file(GLOB_RECURSE compressed "${root}/*.gz")
foreach(file ${compressed})
  file(READ "${file}" header LIMIT 9 HEX)
  if(NOT header STREQUAL fixed_gzip_header)
    problem("${file} has the gzip header ${header}, not ${fixed_gzip_header} (gzip -9n)")
  endif()
endforeach()
# The copyright file in Debian's machine-readable format: the format line first, every file
# under GPL-3+ with a copyright notice, and the licence's own paragraph pointing to the
# full text that every Debian system has
file(READ "${root}/usr/share/doc/tamsk/copyright" text)
if(NOT text MATCHES "^Format: https://www\\.debian\\.org/doc/packaging-manuals/copyright-format/1\\.0/\n")
  problem("the copyright file does not begin with the machine-readable Format line")
endif()
if(NOT text MATCHES "\nFiles: \\*\nCopyright: [0-9]+ [^\n]+\nLicense: GPL-3\\+\n")
  problem("the copyright file has no 'Files: *' paragraph with a notice and License: GPL-3+")
endif()
if(NOT text MATCHES "\n\nLicense: GPL-3\\+\n( [^\n]*\n)* [^\n]*/usr/share/common-licenses/GPL-3")
  problem("the copyright file has no GPL-3+ paragraph naming /usr/share/common-licenses/GPL-3")
endif()

# 4. Lintian: errors fail, warnings are shown
execute_process(COMMAND lintian --fail-on error "${deb}" RESULT_VARIABLE rc OUTPUT_VARIABLE text
                ERROR_VARIABLE ignored)
if(NOT rc EQUAL 0)
  problem("lintian (${rc}):\n${text}")
elseif(NOT text STREQUAL "")
  message(STATUS "lintian:\n${text}")
endif()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${deb}:${problems}")
endif()
file(REMOVE_RECURSE "${out}")
