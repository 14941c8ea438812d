#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Soak: Tamsk with varied options against engines from Debian and itself, through fastchess,
# one game at a time; then the faults in the games (tools/soak/pgn_faults.py), fastchess's
# warnings about Tamsk's info lines, and the learning file kept across the games
# (tools/soak/check_learning.py).
#
#   tools/soak/soak.sh BLOCK GAMES_PER_PAIRING [OUT_DIR]
#   PAIRING="tamsk-risky-book glaurung" tools/soak/soak.sh moves40 50   # one pairing only
#
# BLOCK is one of  fast (1 s + 0.01 s)  moves40 (40 moves in 2 s)  long (10 s + 0.1 s).
# Each block plays four pairings, GAMES_PER_PAIRING games each, from the openings in
# tools/soak/openings.epd with both colours:
#   Tamsk MultiPV 3, Tamsk Style risky with the book, Tamsk Style solid with Learn on and
#   plain Tamsk, against Stockfish at UCI_Elo 2000, Toga II, Glaurung and each other.
# Needs fastchess (FASTCHESS, default ~/src/fastchess/fastchess; see doc/testing.md) and the
# Debian packages stockfish, toga2 and glaurung. The book is built with tamsk-book from
# tools/soak/book.pgn; the learning file lives in OUT_DIR/learn and is kept across blocks.
set -euo pipefail
cd "$(dirname "$0")/../.."  # fastchess itself runs in the block's folder (it writes config.json)
root=$(pwd)
block=${1:?block: fast, moves40 or long}
games=${2:?games per pairing}
out=$(realpath -m "${3:-$root/build/soak}")
fastchess=${FASTCHESS:-$HOME/src/fastchess/fastchess}
tamsk=$root/build/tamsk
case $block in
    fast) tc=1+0.01 ;;
    moves40) tc=40/2 ;;
    long) tc=10+0.1 ;;
    *) echo "unknown block $block" >&2; exit 2 ;;
esac

# Working folders: the book pair for the book player, the learning file for the learner
mkdir -p "$out/book" "$out/learn" "$out/$block"
if [ ! -f "$out/book/Tamskbook.ind" ]; then
    (cd "$out/book" && "$root/build/tamsk-book" build -o Tamskbook "$root/tools/soak/book.pgn" >/dev/null)
fi

engine() {  # name: the fastchess arguments of one player
    case $1 in
        tamsk) echo "cmd=$tamsk name=tamsk" ;;
        tamsk-multipv) echo "cmd=$tamsk name=tamsk-multipv option.MultiPV=3" ;;
        tamsk-risky-book) echo "cmd=$tamsk name=tamsk-risky-book dir=$out/book option.Style=risky option.Use_Engine_Book=true" ;;
        tamsk-solid-learn) echo "cmd=$tamsk name=tamsk-solid-learn dir=$out/learn option.Style=solid option.Learn=true" ;;
        stockfish-2000) echo "cmd=/usr/games/stockfish name=stockfish-2000 option.UCI_LimitStrength=true option.UCI_Elo=2000" ;;
        toga2) echo "cmd=/usr/games/toga2 name=toga2" ;;
        glaurung) echo "cmd=/usr/games/glaurung name=glaurung" ;;
    esac
}

# Four pairings, rotated by block so that each variant meets each opponent somewhere
case $block in
    fast) pairings=("tamsk-multipv stockfish-2000" "tamsk-risky-book toga2" "tamsk-solid-learn glaurung" "tamsk-risky-book tamsk-solid-learn") ;;
    moves40) pairings=("tamsk-solid-learn stockfish-2000" "tamsk-multipv toga2" "tamsk-risky-book glaurung" "tamsk-multipv tamsk-solid-learn") ;;
    long) pairings=("tamsk-risky-book stockfish-2000" "tamsk-solid-learn toga2" "tamsk-multipv glaurung" "tamsk tamsk-solid-learn") ;;
esac

for pairing in "${pairings[@]}"; do
    read -r first second <<<"$pairing"
    # PAIRING="first second" replays one pairing of the block alone (a rerun)
    if [ -n "${PAIRING:-}" ] && [ "$PAIRING" != "$pairing" ]; then continue; fi
    pgn=$out/$block/$first-vs-$second.pgn
    echo "== $block: $first vs $second, $games games at $tc"
    # shellcheck disable=SC2046
    (cd "$out/$block" && "$fastchess" -engine $(engine "$first") -engine $(engine "$second") \
        -each proto=uci tc="$tc" option.Hash=16 \
        -openings file="$root/tools/soak/openings.epd" format=epd order=sequential \
        -rounds $(((games + 1) / 2)) -games 2 -repeat -concurrency 1 -recover \
        -pgnout file="$pgn" timeleft=true \
        -log file="$out/$block/$first-vs-$second.log" level=warn \
        > "$out/$block/$first-vs-$second.out" 2>&1) || echo "fastchess ended with $?"
    tail -n 12 "$out/$block/$first-vs-$second.out" | grep -E "Games|Elo|Ptnml|Results" || true
done
python3 "$root/tools/soak/pgn_faults.py" "$out/$block"/*.pgn || true
# What fastchess noticed in Tamsk's output beyond the game itself (an illegal move in an
# "info ... pv" line, a line that plays on past a draw)
echo "fastchess warnings about Tamsk's output:"
grep -h "Warning;" "$out/$block"/*.log | grep " from tamsk" | sed 's/.*Warning; //; s/ - move .* from / from /' |
    sort | uniq -c | sort -rn || echo "      none"
python3 "$root/tools/soak/check_learning.py" "$out/learn/TAMSK.LRN"
