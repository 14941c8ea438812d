#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Calibrates Tamsk's UCI_Elo levels against Stockfish's UCI_Elo scale.

  tools/calibrate_strength.py run --levels 1400,1700,2000,2100 [--games-per-chunk 10]
                                  [--until 15:28] [--rounds-max 100] [--out build/calibration]
                                  [--engine build/tamsk]
  tools/calibrate_strength.py report [--out build/calibration]
  tools/calibrate_strength.py fit [--out build/calibration]

run: plays Tamsk with UCI_LimitStrength=true UCI_Elo=L against Stockfish with the same
UCI_Elo, through fastchess at 10 s + 0.1 s (--tc) from tools/soak/openings.epd, both colours
of each opening. Levels below Stockfish's lowest UCI_Elo (1350 in Debian's 15.1) play
against Tamsk at the lowest level already measured against Stockfish (its measured Elo is
the reference). The levels take turns in chunks of --games-per-chunk games until each has
--rounds-max games or the --until time (UTC) is near; the games of every chunk are kept in
OUT/L.pgn, so a run can be stopped and resumed, and more games only add to the figures.

report: the table of every measured level: requested level, opponent, games, wins, draws,
losses, score, measured Elo with its 95% interval.

fit: refits the level table of search/strength.cpp from the measurements: a row whose Elo
was measured takes the measured value as its label, the other rows move with their nearest
measured neighbour, and STRENGTH_ELO_MAX (board/options.h) becomes the full engine's
measured Elo rounded down to 10. Prints the new rows (--write puts them into the sources);
then build and measure again at the new labels.
"""
import argparse
import datetime
import math
import os
import re
import subprocess
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
STOCKFISH = "/usr/games/stockfish"
STOCKFISH_MIN_ELO = 1350
ENGINE = [os.path.join(ROOT, "build", "tamsk")]  # --engine


def elo_of_score(score):
    """Elo difference of a score fraction (clamped away from 0 and 1)."""
    score = min(max(score, 0.001), 0.999)
    return -400.0 * math.log10(1.0 / score - 1.0)


def read_games(pgn_path):
    """The tag pairs of every game of a PGN file."""
    games, tags = [], {}
    if not os.path.exists(pgn_path):
        return games
    with open(pgn_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r'\[(\w+) "([^"]*)"\]', line)
            if m:
                if m.group(1) in tags:  # the first tag of the next game
                    games.append(tags)
                    tags = {}
                tags[m.group(1)] = m.group(2)
    if tags:
        games.append(tags)
    return games


def count_results(pgn_path, player, time_losses=None):
    """Wins, draws and losses of `player` in the games of a PGN file; the losses on time are
    appended to time_losses when given."""
    wins = draws = losses = 0
    for g in read_games(pgn_path):
        result = g.get("Result")
        if player not in (g.get("White"), g.get("Black")) or result not in ("1-0", "0-1", "1/2-1/2"):
            continue
        if result == "1/2-1/2":
            draws += 1
        elif (result == "1-0") == (g.get("White") == player):
            wins += 1
        else:
            losses += 1
            if time_losses is not None and "time" in g.get("Termination", ""):
                time_losses.append(g)
    return wins, draws, losses


def measure(wins, draws, losses):
    """Score, Elo difference and its 95% interval from a match's results."""
    n = wins + draws + losses
    if n == 0:
        return None
    s = (wins + 0.5 * draws) / n
    var = (wins * (1 - s) ** 2 + draws * (0.5 - s) ** 2 + losses * s ** 2) / n
    se = math.sqrt(var / n) if n > 1 else 0.5
    return s, elo_of_score(s), elo_of_score(s - 1.96 * se), elo_of_score(s + 1.96 * se)


def tamsk_name(level):
    return "tamsk-%d" % level


def measured_levels(out):
    """Every level with games in OUT: (level, opponent name, opponent Elo, W, D, L)."""
    rows = []
    for name in sorted(os.listdir(out)) if os.path.isdir(out) else []:
        m = re.match(r"(\d+)\.pgn$", name)
        if not m:
            continue
        level = int(m.group(1))
        opponent, opponent_elo = read_opponent(out, level)
        w, d, l = count_results(os.path.join(out, name), tamsk_name(level))
        rows.append((level, opponent, opponent_elo, w, d, l))
    return rows


def read_opponent(out, level):
    """The opponent of a level and the Elo it stands for, as `run` recorded them."""
    path = os.path.join(out, "%d.opponent" % level)
    with open(path) as f:
        name, elo = f.read().split()
    return name, float(elo)


def measured_elo(out, level):
    for lv, _, opp_elo, w, d, l in measured_levels(out):
        if lv == level:
            r = measure(w, d, l)
            return None if r is None else opp_elo + r[1]
    return None


def opponent_of(level, out):
    """The fastchess engine arguments of a level's opponent, its name and its Elo."""
    if level >= STOCKFISH_MIN_ELO:
        name = "stockfish-%d" % level
        # On a loaded machine Stockfish's default 10 ms of move overhead loses games on time
        return ["cmd=" + STOCKFISH, "name=" + name, "option.UCI_LimitStrength=true",
                "option.UCI_Elo=%d" % level, "option.Move Overhead=100"], name, float(level)
    # Below Stockfish's scale: the lowest level measured against Stockfish
    references = sorted(lv for lv, opp, _, w, d, l in measured_levels(out)
                        if opp.startswith("stockfish") and w + d + l > 0)
    if not references:
        sys.exit("calibrate_strength: level %d needs a level of %d or more measured first" %
                 (level, STOCKFISH_MIN_ELO))
    ref = references[0]
    name = "tamsk-ref-%d" % ref
    return tamsk_args(ref, name), name, measured_elo(out, ref)


def tamsk_args(level, name):
    return ["cmd=" + ENGINE[0], "name=" + name,
            "option.UCI_LimitStrength=true", "option.UCI_Elo=%d" % level]


def play_chunk(args, level, games, seed):
    out = args.out
    opponent, opponent_name, opponent_elo = opponent_of(level, out)
    with open(os.path.join(out, "%d.opponent" % level), "w") as f:
        f.write("%s %.1f\n" % (opponent_name, opponent_elo))
    chunk_pgn = os.path.join(out, "%d.chunk.pgn" % level)
    if os.path.exists(chunk_pgn):
        os.remove(chunk_pgn)
    cmd = [args.fastchess,
           "-engine"] + tamsk_args(level, tamsk_name(level)) + ["-engine"] + opponent + [
           "-each", "proto=uci", "tc=" + args.tc, "option.Hash=16",
           "-openings", "file=" + args.openings, "format=epd", "order=random",
           "-srand", str(seed),
           "-rounds", str((games + 1) // 2), "-games", "2", "-repeat",
           "-concurrency", str(args.concurrency), "-recover",
           "-pgnout", "file=" + chunk_pgn,
           # warnings about the engines' output (an illegal move in an info line)
           "-log", "file=" + os.path.join(out, "%d.fastchess.log" % level), "level=warn"]
    print("== level %d against %s (%.0f): %d games" % (level, opponent_name, opponent_elo, games), flush=True)
    with open(os.path.join(out, "%d.log" % level), "a") as log:
        subprocess.run(cmd, cwd=out, stdout=log, stderr=subprocess.STDOUT, check=False)
    # Keep the finished games of the chunk
    if os.path.exists(chunk_pgn):
        with open(chunk_pgn, encoding="utf-8", errors="replace") as src, \
                open(os.path.join(out, "%d.pgn" % level), "a") as dst:
            dst.write(src.read())
        os.remove(chunk_pgn)


def deadline_of(text):
    if not text:
        return None
    now = datetime.datetime.now(datetime.timezone.utc)
    hh, mm = (int(x) for x in text.split(":"))
    return now.replace(hour=hh, minute=mm, second=0, microsecond=0)


def command_run(args):
    os.makedirs(args.out, exist_ok=True)
    levels = [int(x) for x in args.levels.split(",")]
    deadline = deadline_of(args.until)
    seed = int(datetime.datetime.now().timestamp())
    while True:
        progress = False
        for level in levels:
            played = sum(measured_levels_for(args.out, level))
            if played >= args.rounds_max:
                continue
            # A chunk takes about games x 30 s / concurrency; none starts that would end late
            need = datetime.timedelta(seconds=args.games_per_chunk * 30 / args.concurrency)
            if deadline and datetime.datetime.now(datetime.timezone.utc) + need > deadline:
                print("== deadline: no further chunk", flush=True)
                command_report(args)
                return
            seed += 1
            play_chunk(args, level, min(args.games_per_chunk, args.rounds_max - played), seed)
            progress = True
        if not progress:
            break
    command_report(args)


def measured_levels_for(out, level):
    w, d, l = count_results(os.path.join(out, "%d.pgn" % level), tamsk_name(level))
    return w, d, l


def command_report(args):
    rows = measured_levels(args.out)
    print("| Requested UCI_Elo | Opponent | Games | +/=/- | Score | Measured Elo (95%) | Tamsk lost on time | "
          "Time control |")
    print("|---|---|---|---|---|---|---|---|")
    for level, opponent, opp_elo, w, d, l in rows:
        r = measure(w, d, l)
        if r is None:
            continue
        s, diff, lo, hi = r
        on_time = []
        count_results(os.path.join(args.out, "%d.pgn" % level), tamsk_name(level), on_time)
        print("| %d | %s (%.0f) | %d | %d/%d/%d | %.1f%% | %.0f (%.0f to %.0f) | %d | %s |" %
              (level, opponent, opp_elo, w + d + l, w, d, l, 100 * s, opp_elo + diff,
               opp_elo + lo, opp_elo + hi, len(on_time), args.tc))


def command_fit(args):
    src = os.path.join(ROOT, "search", "strength.cpp")
    text = open(src).read()
    row_re = re.compile(r"\{\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)\s*\}")
    rows = [[int(x) for x in m.groups()] for m in row_re.finditer(text)]
    options = open(os.path.join(ROOT, "board", "options.h")).read()
    top = int(re.search(r"STRENGTH_ELO_MAX = (\d+)", options).group(1))
    measured = {lv: measured_elo(args.out, lv) for lv, *_ in measured_levels(args.out)}
    # The rows measured at their own label take the measured value; the rest keep their
    # distance to the nearest measured row
    labels = [r[0] for r in rows]
    offsets = {i: measured[r[0]] - r[0] for i, r in enumerate(rows) if measured.get(r[0]) is not None}
    new_top = top
    if measured.get(top) is not None:
        new_top = int(measured[top]) // 10 * 10
    if not offsets:
        print("fit: no row of the table was measured at its own level; measure levels %s" %
              ", ".join(str(x) for x in labels))
    else:
        for i in range(len(rows)):
            nearest = min(offsets, key=lambda j: abs(j - i))
            rows[i][0] = int(round(labels[i] + offsets[nearest]))
    # The last row stands just below the full engine
    rows[-1][0] = min(rows[-1][0], new_top - 1)
    for i in range(len(rows) - 2, -1, -1):
        if rows[i][0] >= rows[i + 1][0]:
            print("fit: row %d measures at or above the next row: drop one of them (or measure again);"
                  " spaced 10 below it for now" % labels[i])
            rows[i][0] = rows[i + 1][0] - 10
    print("constexpr int STRENGTH_ELO_MAX = %d;  // board/options.h" % new_top)
    print("    //  elo  iteration  node cap  lines  noise  max loss")
    lines = ["    { %5d, %5d, %11d, %4d, %6d, %6d }," % tuple(r) for r in rows]
    print("\n".join(lines))
    if args.write:
        # The rows replace the table's rows in place; the scale's top moves in board/options.h
        old = [m.group(0) for m in row_re.finditer(text)]
        for before, after in zip(old, lines):
            text = text.replace(before, after.strip().rstrip(","), 1)
        open(src, "w").write(text)
        options = re.sub(r"STRENGTH_ELO_MAX = \d+", "STRENGTH_ELO_MAX = %d" % new_top, options)
        open(os.path.join(ROOT, "board", "options.h"), "w").write(options)
        print("fit: written to search/strength.cpp and board/options.h")
    if rows[0][0] > 1000:
        print("fit: the weakest row measures %d: levels below it play as it does; add a weaker row" %
              rows[0][0])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["run", "report", "fit"])
    parser.add_argument("--levels", default="1400,1700,2000,2100")
    parser.add_argument("--games-per-chunk", type=int, default=10)
    parser.add_argument("--rounds-max", type=int, default=100, help="games per level")
    parser.add_argument("--until", help="UTC time HH:MM after which no chunk starts that would end later")
    parser.add_argument("--tc", default="10+0.1")
    parser.add_argument("--concurrency", type=int, default=2)
    parser.add_argument("--openings", default=os.path.join(ROOT, "tools", "soak", "openings.epd"))
    parser.add_argument("--fastchess", default=os.environ.get(
        "FASTCHESS", os.path.expanduser("~/src/fastchess/fastchess")))
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "calibration"))
    parser.add_argument("--write", action="store_true", help="fit: write the refitted table into the sources")
    parser.add_argument("--engine", default=ENGINE[0],
                        help="the Tamsk binary (a copy, when the build may change during the run)")
    args = parser.parse_args()
    ENGINE[0] = os.path.realpath(args.engine)
    args.out = os.path.realpath(args.out)
    {"run": command_run, "report": command_report, "fit": command_fit}[args.command](args)


if __name__ == "__main__":
    main()
