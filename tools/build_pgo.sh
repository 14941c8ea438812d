#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# build_pgo.sh [DIR]: builds the profile-guided engine at DIR/tamsk (default build-pgo/tamsk).
#
# An instrumented build searches the bench positions, then the Release build reads that
# profile. clang++ is used when it is installed (with llvm-profdata to merge its profiles):
# its profile-guided build is the fastest measured on this engine. CXX chooses another
# compiler. The instruction set stays portable, and the engine searches the same tree: the
# script ends by printing the node total of `bench 6`.
set -e
dir=${1:-build-pgo}
if [ -z "$CXX" ] && command -v clang++ >/dev/null 2>&1; then
    CXX=clang++
fi
export CXX
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$dir"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTAMSK_TESTS=OFF -DTAMSK_PGO=generate >/dev/null
cmake --build "$dir" -j2 --target tamsk >/dev/null
"$dir/tamsk" bench >/dev/null
cmake -S "$root" -B "$dir" -DTAMSK_PGO=use >/dev/null
cmake --build "$dir" -j2 --target tamsk >/dev/null
"$dir/tamsk" bench 6 | tail -n 1
