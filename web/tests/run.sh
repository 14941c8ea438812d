#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# web/tests/run.sh WORK_DIR NATIVE_TAMSK: the CTest test of the browser build. Builds the
# engine with Emscripten and the page into WORK_DIR/site (web/build.sh), takes the node
# total of the native engine's bench and runs web/tests/browser_test.mjs in headless
# Chromium against the page; the screenshot stays in WORK_DIR/tamsk-page.png. Exits 77
# (skipped) when Emscripten, Node.js or Chromium is missing.
set -eu
work=$1
native=$2
web=$(cd "$(dirname "$0")/.." && pwd)

for tool in emcmake node python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: the browser tests are skipped"; exit 77; }
done
if [ -z "${TAMSK_CHROMIUM:-}" ] && ! command -v chromium >/dev/null 2>&1 && ! command -v chromium-browser >/dev/null 2>&1 &&
    ! command -v google-chrome >/dev/null 2>&1; then
    echo "Chromium is not installed: the browser tests are skipped"
    exit 77
fi

total=$("$native" bench | sed -n 's/^Nodes searched: //p')
echo "native bench: $total nodes"
mkdir -p "$work"
TAMSK_WASM_BUILD="$work/wasm" "$web/build.sh" "$work/site"
cd "$web"
TAMSK_SITE="$work/site" TAMSK_BENCH_TOTAL="$total" TAMSK_SCREENSHOT="$work/tamsk-page.png" \
    node --test --test-reporter=spec tests/score_test.mjs tests/browser_test.mjs
