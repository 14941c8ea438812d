#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# book_bench.sh: times tamsk-book build against polyglot make-book and prints Markdown
# tables: wall and CPU time, games per second and peak memory (/usr/bin/time -v), one run
# each, one program at a time.
#
# Usage: tools/book_bench.sh [SIZE...]   SIZE: 60k, 1m or 10m (default 60k)
#   60k  60,000 games, plain PGN: tamsk-book (default, --memory 256M, --memory 16M,
#        --threads 1, --threads 2) and polyglot make-book -max-ply 40
#   1m   1,000,000 games, plain PGN: the same
#   10m  10,000,000 games compressed with zstd: tamsk-book --memory 2G with 1 and 2
#        threads (polyglot reads only plain PGN and would need tens of gigabytes)
# The games are random games from a list of common openings made by tamsk_make_games in
# standard algebraic notation, kept in $BENCH_DIR (default /tmp/tamsk-book-bench); the
# 10m file is made by two generators at once. RUNS=3 takes the best of three runs.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_DIR:-/tmp/tamsk-book-bench}
runs=${RUNS:-1}
book=$root/build/tamsk-book
mkdir -p "$work"
cmake --build "$root/build" --target tamsk-book tamsk_make_games >/dev/null
make_games="$root/build/tools/tamsk_make_games"

# games FILE COUNT SEED: plain PGN
games() {
    [ -f "$1" ] || nice -n 10 "$make_games" "$2" "$3" > "$1"
}

# measure NAME GAMES COMMAND...: one row, the best of $runs runs (least wall and CPU time,
# largest peak memory)
measure() {
    name=$1 count=$2
    shift 2
    : > "$work/time.txt"
    run=0
    while [ $run -lt "$runs" ]; do
        (cd "$work" && /usr/bin/time -v "$@" >/dev/null 2>>"$work/time.txt") || echo "($name failed)" >&2
        run=$((run + 1))
    done
    awk -v name="$name" -v games="$count" '
        /User time/ { user = $NF } /System time/ { cpu = user + $NF; if (!best_cpu || cpu < best_cpu) best_cpu = cpu }
        /Elapsed \(wall clock\)/ {
            n = split($NF, t, ":"); wall = (n == 3) ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2]
            if (!best_wall || wall < best_wall) best_wall = wall
        }
        /Maximum resident/ { if ($NF > rss) rss = $NF }
        END { printf "| %s | %.1f s | %.0f | %.1f s | %.0f MB |\n", name, best_wall, games / best_wall, best_cpu,
                     rss / 1024 }' "$work/time.txt"
}

header() {
    echo
    echo "$1 (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
    echo
    echo "| Builder | Wall time | Games/s (wall) | CPU time | Peak memory |"
    echo "|---|---|---|---|---|"
}

plain_sizes() {
    label=$1 pgn=$2 count=$3
    header "$label games, plain PGN, 40 plies"
    measure "tamsk-book build" "$count" "$book" build -o "$work/t" "$pgn"
    measure "tamsk-book build --memory 256M" "$count" "$book" build --memory 256M --temp "$work" -o "$work/t" "$pgn"
    measure "tamsk-book build --memory 16M" "$count" "$book" build --memory 16M --temp "$work" -o "$work/t" "$pgn"
    measure "tamsk-book build --threads 1" "$count" "$book" build --threads 1 -o "$work/t" "$pgn"
    measure "tamsk-book build --threads 2" "$count" "$book" build --threads 2 -o "$work/t" "$pgn"
    measure "polyglot make-book -max-ply 40" "$count" /usr/games/polyglot make-book -pgn "$pgn" -bin "$work/p.bin" -max-ply 40
}

for size in ${@:-60k}; do
    case $size in
        60k)
            games "$work/games60k.pgn" 60000 11
            plain_sizes "60,000" "$work/games60k.pgn" 60000 ;;
        1m)
            games "$work/games1m.pgn" 1000000 12
            plain_sizes "1,000,000" "$work/games1m.pgn" 1000000 ;;
        10m)
            zst=$work/games10m.pgn.zst
            if [ ! -f "$zst" ]; then
                for half in 1 2; do
                    nice -n 10 sh -c "'$make_games' 5000000 2$half | zstd -q -3 -o '$work/half$half.zst'" &
                done
                wait
                cat "$work/half1.zst" "$work/half2.zst" > "$zst" && rm "$work/half1.zst" "$work/half2.zst"
            fi
            header "10,000,000 games, PGN compressed with zstd, 40 plies"
            measure "tamsk-book build --memory 2G --threads 2" 10000000 "$book" build --memory 2G --threads 2 --temp "$work" -o "$work/t" "$zst"
            measure "tamsk-book build --memory 2G --threads 1" 10000000 "$book" build --memory 2G --threads 1 --temp "$work" -o "$work/t" "$zst" ;;
        *) echo "unknown size $size (60k, 1m or 10m)" >&2; exit 2 ;;
    esac
done
