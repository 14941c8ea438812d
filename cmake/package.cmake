# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package. In the build folder, `cpack -G DEB` (or plain `cpack`) writes
# tamsk_<version>_<arch>.deb: both programs in /usr/games, as Debian's chess engines are,
# the manual pages, the README, the copyright file and a changelog, with the shared-library
# dependencies found by dpkg-shlibdeps (packages dpkg-dev and file). The install rules stay
# those of `cmake --install`; debian_layout.cmake moves the staged tree into Debian's places.
if(CMAKE_VERSION VERSION_LESS 3.19)  # CPACK_PRE_BUILD_SCRIPTS
  message(STATUS "No Debian package: cpack needs CMake 3.19 or later")
  return()
endif()

# A packager who builds the package for others puts a real name and address here
set(TAMSK_PACKAGE_MAINTAINER "The Tamsk developers <tamsk@users.noreply.example>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamsk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tamsk developers")
set(CPACK_PACKAGE_CONTACT "${TAMSK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chess engine for UCI chess interfaces")
set(CPACK_PACKAGE_DESCRIPTION
"Tamsk is a chess engine: a console program without a board of its own that a
chess interface (cutechess, Arena, xboard through polyglot, python-chess and
others) starts and drives over the Universal Chess Interface. It plays and
analyses under the clock, by fixed time per move, to a fixed depth or without
limit, with an iterative-deepening alpha-beta search over a hand-tuned
evaluation. It ponders, shows several best lines at once (MultiPV), plays from
an opening book and learns from its own deep searches of opening positions.

The package also holds tamsk-book, which builds the engine's opening book from
PGN games and shows what the book holds for a position.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tamsk_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAMSK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Read by debian_layout.cmake, which cpack runs on the staged tree before it packs it
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_layout.cmake)
set(CPACK_TAMSK_COPYRIGHT_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/copyright)
set(CPACK_TAMSK_PROGRAMS tamsk tamsk-book)
set(CPACK_TAMSK_STRIP ${CMAKE_STRIP})

include(CPack)
