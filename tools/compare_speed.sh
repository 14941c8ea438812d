#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# compare_speed.sh: builds two revisions of the engine and measures them side by side.
#
#   tools/compare_speed.sh [-r RUNS] [-d DEPTH] [-n] [-q] OLD NEW
#
# OLD and NEW are git revisions of this repository (each is exported with git archive and
# built in a temporary directory) or paths to ready tamsk binaries. Extra CMake arguments for
# both builds go in $CMAKE_ARGS (for example CMAKE_ARGS=-DTAMSK_ARCH=native).
#
# It prints:
#  1. bench: OLD and NEW run alternately, RUNS times each (default 3), the nodes per second
#     of each run as the engine reports it, the median of each and NEW/OLD. The node totals
#     must be equal; a difference is reported and the script exits 1.
#  2. perft (Kiwipete, depth 5, every leaf made): NEW, OLD and Ethereal from Debian
#     (/usr/games/ethereal-chess, when installed) alternately, leaves per second of wall time,
#     medians and NEW/Ethereal. Skipped with -q.
#  3. evaluations per second of tamsk_eval_bench (full evaluations over the middle-game
#     set), when both revisions build it (Google Benchmark installed). Skipped with -q or for
#     binaries given as paths.
# -n: no perft and no evaluation benchmark, only the bench. The machine's load average is
# printed before and after, since every figure here is wall-clock time.
set -e
runs=3
depth=
quick=0
bench_only=0
while getopts r:d:qn opt; do
    case $opt in
        r) runs=$OPTARG ;;
        d) depth=$OPTARG ;;
        q) quick=1 ;;
        n) bench_only=1 ;;
        *) echo "usage: $0 [-r RUNS] [-d DEPTH] [-n] [-q] OLD NEW" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || { echo "usage: $0 [-r RUNS] [-d DEPTH] [-n] [-q] OLD NEW" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/tamsk-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

# build NAME REV: sets $bin and $eval_bench for a revision or a binary path
build() {
    if [ -x "$2" ] && [ ! -d "$2" ]; then
        bin=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
        eval_bench=
        return
    fi
    src=$work/$1
    mkdir -p "$src"
    git -C "$root" archive "$2" | tar -x -C "$src"
    echo "building $1 ($2: $(git -C "$root" rev-parse --short "$2")) ..." >&2
    # shellcheck disable=SC2086
    cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release $CMAKE_ARGS >"$work/$1.cmake.log" 2>&1 ||
        { cat "$work/$1.cmake.log" >&2; exit 1; }
    cmake --build "$src/build" -j2 --target tamsk >"$work/$1.build.log" 2>&1 ||
        { tail -30 "$work/$1.build.log" >&2; exit 1; }
    bin=$src/build/tamsk
    eval_bench=
    if cmake --build "$src/build" -j2 --target tamsk_eval_bench >>"$work/$1.build.log" 2>&1; then
        eval_bench=$src/build/tests/tamsk_eval_bench
    fi
}

build old "$1"
old_bin=$bin old_eval=$eval_bench
build new "$2"
new_bin=$bin new_eval=$eval_bench

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# 1. bench, alternating. Besides the engine's own figure (nodes per second of wall time) each
# run's nodes per second of CPU time (user + system) is kept: on a loaded machine it varies
# much less, since waiting for a core is not counted.
for which in old new; do : >"$work/$which.nps"; : >"$work/$which.cpu"; done
for i in $(seq "$runs"); do
    for which in old new; do
        [ $which = old ] && b=$old_bin || b=$new_bin
        # The console command: the bench runs to its end, then the end of input quits
        echo "bench $depth" | /usr/bin/time -f '%U %S' -o "$work/time" "$b" >"$work/out"
        line=$(grep -E '^[0-9]+ nodes [0-9]+ nps$' "$work/out")
        nodes=$(echo "$line" | cut -d' ' -f1)
        nps=$(echo "$line" | cut -d' ' -f3)
        cpu=$(awk -v n="$nodes" '{ t = $1 + $2; printf "%d", n / (t > 0 ? t : 0.01) }' "$work/time")
        echo "$nps" >>"$work/$which.nps"
        echo "$cpu" >>"$work/$which.cpu"
        echo "$nodes" >"$work/$which.nodes"
        echo "bench run $i $which: $nodes nodes, $nps nps, $cpu nodes per CPU second"
    done
done
old_nodes=$(cat "$work/old.nodes") new_nodes=$(cat "$work/new.nodes")
old_med=$(median <"$work/old.nps") new_med=$(median <"$work/new.nps")
old_cpu=$(median <"$work/old.cpu") new_cpu=$(median <"$work/new.cpu")
echo "bench: old $old_nodes nodes, median $old_med nps; new $new_nodes nodes, median $new_med nps;" \
    "new/old $(ratio "$new_med" "$old_med")"
echo "bench per CPU second: old median $old_cpu, new median $new_cpu; new/old $(ratio "$new_cpu" "$old_cpu")"
status=0
if [ "$old_nodes" != "$new_nodes" ]; then
    echo "bench: the node totals differ" >&2
    status=1
fi
[ $bench_only = 1 ] && { echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"; exit $status; }

# 2. perft on Kiwipete, depth 5: 193,690,690 leaves
kiwipete="r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
ethereal=/usr/games/ethereal-chess
now_ms() { date +%s%3N; }
perft_rate() {  # prints leaves per second of one depth-5 count (wall time of the process)
    t0=$(now_ms)
    count=$(printf 'position fen %s\nperft 5\n' "$kiwipete" | "$1" | grep -E '^(Nodes searched: )?[0-9]+$' | grep -oE '[0-9]+$')
    t1=$(now_ms)
    [ "$count" = 193690690 ] || { echo "perft: $1 counted $count" >&2; exit 1; }
    awk -v n="$count" -v ms="$((t1 - t0))" 'BEGIN { printf "%d", n * 1000 / (ms > 0 ? ms : 1) }'
}
if [ $quick = 0 ]; then
    : >"$work/perft.new" ; : >"$work/perft.old" ; : >"$work/perft.eth"
    for i in $(seq "$runs"); do
        r=$(perft_rate "$new_bin"); echo "$r" >>"$work/perft.new"
        r2=$(perft_rate "$old_bin"); echo "$r2" >>"$work/perft.old"
        line="perft run $i: new $r, old $r2"
        if [ -x $ethereal ]; then
            r3=$(perft_rate "$ethereal" 2>/dev/null || echo 0); echo "$r3" >>"$work/perft.eth"
            line="$line, Ethereal $r3"
        fi
        echo "$line leaves/s"
    done
    pn=$(median <"$work/perft.new") po=$(median <"$work/perft.old")
    line="perft Kiwipete 5: new median $pn leaves/s, old $po (new/old $(ratio "$pn" "$po"))"
    if [ -s "$work/perft.eth" ]; then
        pe=$(median <"$work/perft.eth")
        line="$line, Ethereal $pe (new/Ethereal $(ratio "$pn" "$pe"))"
    fi
    echo "$line"
fi

# 3. evaluations per second
if [ $quick = 0 ] && [ -n "$old_eval" ] && [ -n "$new_eval" ]; then
    eval_rate() {
        "$1" --benchmark_filter='BM_FullEvaluationSet$' --benchmark_repetitions="$runs" \
            --benchmark_report_aggregates_only=true 2>/dev/null |
            awk '/_median/ { for (i = 1; i <= NF; i++) if ($i ~ /items_per_second=/) { v = $i; sub("items_per_second=", "", v); print v } }'
    }
    eo=$(eval_rate "$old_eval") en=$(eval_rate "$new_eval")
    echo "evaluations/s (full, median of $runs): old $eo, new $en"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
