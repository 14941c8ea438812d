#!/bin/sh
# book_bench.sh: times tamsk-book build against polyglot make-book on the same PGN, one
# after the other, three runs each, and prints a Markdown table (games per second of wall
# and CPU time, peak memory). Usage: tools/book_bench.sh [GAMES.pgn] (default: 60,000 random games made
# by tamsk_make_games and converted to SAN by pgn-extract, in /tmp/tamsk-book-bench).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
work=/tmp/tamsk-book-bench
mkdir -p "$work"
pgn=${1:-$work/games.pgn}
if [ ! -f "$pgn" ]; then
    cmake --build "$root/build" --target tamsk_make_games >/dev/null
    "$root/build/tools/tamsk_make_games" 60000 7 > "$work/games_lan.pgn"
    /usr/games/pgn-extract -Wsan --quiet -o "$pgn" "$work/games_lan.pgn" 2>/dev/null
fi
games=$(grep -c '^\[Event ' "$pgn")

# measure NAME PLIES COMMAND...: one row of the table, the best of three runs by
# /usr/bin/time -v (the least wall and CPU time; the largest peak memory)
measure() {
    name=$1 plies=$2
    shift 2
    : > "$work/time.txt"
    for run in 1 2 3; do
        (cd "$work" && /usr/bin/time -v "$@" >/dev/null 2>>"$work/time.txt") || true
    done
    awk -v name="$name" -v plies="$plies" -v games="$games" '
        /User time/ { user = $NF } /System time/ { cpu = user + $NF; if (!best_cpu || cpu < best_cpu) best_cpu = cpu }
        /Elapsed \(wall clock\)/ {
            n = split($NF, t, ":"); wall = (n == 3) ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2]
            if (!best_wall || wall < best_wall) best_wall = wall
        }
        /Maximum resident/ { if ($NF > rss) rss = $NF }
        END { printf "| %s | %s | %.1f s | %.0f | %.1f s | %.0f | %.0f MB |\n", name, plies, best_wall,
                     games / best_wall, best_cpu, games / best_cpu, rss / 1024 }' "$work/time.txt"
}

echo "$games games in $pgn"
echo
echo "| Builder | Plies | Wall time | Games/s (wall) | CPU time | Games/s (CPU) | Peak memory |"
echo "|---|---|---|---|---|---|---|"
measure "tamsk-book build" 40 "$root/build/tamsk-book" build -o "$work/tamsk40" "$pgn"
measure "polyglot make-book -max-ply 40" 40 /usr/games/polyglot make-book -pgn "$pgn" -bin "$work/polyglot40.bin" -max-ply 40
measure "tamsk-book build --plies 640" all "$root/build/tamsk-book" build --plies 640 -o "$work/tamsk" "$pgn"
measure "polyglot make-book" all /usr/games/polyglot make-book -pgn "$pgn" -bin "$work/polyglot.bin"
