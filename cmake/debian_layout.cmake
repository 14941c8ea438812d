# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack on the staged tree (CPACK_TEMPORARY_DIRECTORY) before it packs it: puts the
# tree in Debian's places. The programs move from usr/bin to usr/games and are stripped as
# dh_strip does (symbols, and the .comment and .note sections); the manual pages and
# the README are compressed as dh_compress would (gzip -9n: no name, no time stamp); the
# copyright file (in place of the licence text) and a native changelog go to
# usr/share/doc/tamsk; every file and folder gets the modes Debian expects, whatever the
# umask was.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

# 1. Programs
file(MAKE_DIRECTORY "${root}/games")
foreach(program ${CPACK_TAMSK_PROGRAMS})
  file(RENAME "${root}/bin/${program}" "${root}/games/${program}")
  execute_process(COMMAND "${CPACK_TAMSK_STRIP}" --remove-section=.comment --remove-section=.note
                          "${root}/games/${program}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CPACK_TAMSK_STRIP} ${program} failed")
  endif()
endforeach()
file(GLOB left "${root}/bin/*")
if(NOT left)
  file(REMOVE_RECURSE "${root}/bin")
endif()

# 2. Copyright and changelog. The copyright file names the licence and points to Debian's copy
#    of its text, so the package leaves out the installed COPYING (lintian: extra-license-file).
file(REMOVE "${doc}/COPYING")
file(COPY_FILE "${CPACK_TAMSK_COPYRIGHT_FILE}" "${doc}/copyright")
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)  # honours SOURCE_DATE_EPOCH
file(WRITE "${doc}/changelog"
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Tamsk ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")

# 3. Compression
file(GLOB pages "${root}/share/man/man6/*.6")
foreach(file ${pages} "${doc}/README.md" "${doc}/changelog")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()

# 4. Modes: folders and programs 755, everything else 644
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
foreach(entry "${root}" ${entries})
  get_filename_component(parent "${entry}" DIRECTORY)
  if(IS_DIRECTORY "${entry}" OR parent STREQUAL "${root}/games")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
