#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# web/build.sh DIR: builds the engine for the browser (Emscripten) and the page (npm,
# esbuild) into DIR, a folder any static file server can serve, for example
#   web/build.sh site && python3 -m http.server -d site 8000
# Everything the page loads is in DIR: it works offline and needs no special headers.
# TAMSK_WASM_BUILD names the Emscripten build folder (default build-wasm in the repository).
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: web/build.sh DIR" >&2
    exit 2
fi
web=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$web")
mkdir -p "$1"
out=$(cd "$1" && pwd)
wasm_build=${TAMSK_WASM_BUILD:-$root/build-wasm}

# 1. The engine: tamsk.js (the worker with its glue code) and tamsk.wasm. Debian's
#    Emscripten runs its JavaScript tools with the system's Node.js, which must be told
#    where Debian keeps their modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S "$web/engine" -B "$wasm_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$wasm_build" -j"${TAMSK_JOBS:-2}"

# 2. The page's libraries, exactly as package-lock.json lists them (again only when it changed)
if [ ! -f "$web/node_modules/.package-lock.json" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
fi

# 3. The page: the script and the style sheet bundled by esbuild, the HTML, the engine and
#    the licences of what the bundle holds
rm -rf "$out/engine" "$out/licenses"
mkdir -p "$out/engine" "$out/licenses"
esbuild="$web/node_modules/.bin/esbuild"
"$esbuild" "$web/src/main.js" --bundle --minify --format=esm --target=es2020 --legal-comments=none \
    --outfile="$out/app.js" --log-level=warning
"$esbuild" "$web/src/style.css" --bundle --minify --outfile="$out/app.css" --log-level=warning
cp "$web/src/index.html" "$out/index.html"
cp "$wasm_build/tamsk.js" "$wasm_build/tamsk.wasm" "$out/engine/"
cp "$root/COPYING" "$out/licenses/tamsk-COPYING.txt"
cp "$web/node_modules/chessground/LICENSE" "$out/licenses/chessground-LICENSE.txt"
cp "$web/node_modules/chess.js/LICENSE" "$out/licenses/chess.js-LICENSE.txt"
cat > "$out/licenses/index.html" <<'HTML'
<!doctype html><meta charset="utf-8"><title>Licences</title>
<h1>Licences</h1>
<ul>
<li>Tamsk, the engine and this page: GNU General Public License, version 3 or later (<a href="tamsk-COPYING.txt">text</a>)</li>
<li>chessground, the board, with the cburnett pieces: GNU General Public License, version 3 or later (<a href="chessground-LICENSE.txt">text</a>)</li>
<li>chess.js, the rules, SAN and PGN: BSD 2-Clause licence (<a href="chess.js-LICENSE.txt">text</a>)</li>
</ul>
HTML
echo "web/build.sh: the page is in $out ($(du -sk "$out" | cut -f1) KB)"
