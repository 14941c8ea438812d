#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Calibrates Tamsk's UCI_Elo levels against Stockfish's UCI_Elo scale.

  tools/calibrate_strength.py run --levels 1400,1700,2000,2100 [--games-per-chunk 10]
                                  [--until 15:28] [--rounds-max 100] [--out build/calibration]
                                  [--engine build/tamsk]
  tools/calibrate_strength.py report [--out build/calibration]
  tools/calibrate_strength.py fit [--out build/calibration] [--full-from EARLIER_OUT] [--write]

run: plays Tamsk with UCI_LimitStrength=true UCI_Elo=L against Stockfish with the same
UCI_Elo, through fastchess at 10 s + 0.1 s (--tc) from tools/openings/broad.epd, both
colours of each opening. The openings are shuffled once for an output folder (its seed is kept
in OUT/seed) and each chunk of a level starts where the level's earlier chunks stopped, so a
level plays each opening twice, once with each colour, until the list is used up. A level at or above Tamsk's top (STRENGTH_ELO_MAX) plays the full engine
(UCI_LimitStrength off) and measures the top; a level below STRENGTH_ELO_MIN is refused. Levels up to 200 below Stockfish's lowest UCI_Elo
(1350 in Debian's 15.1) play Stockfish at 1350; lower ones play Tamsk at the lowest level
measured against Stockfish, whose measured Elo (read from its games each time) is the
reference, and whose uncertainty joins theirs. The levels take turns in chunks of
--games-per-chunk games until each has --rounds-max games or the --until time (UTC) is near;
the games of every chunk are kept in OUT/L.pgn, so a run can be stopped and resumed, and more
games only add to the figures.

report: the table of every measured level: requested level, opponent, games, wins, draws,
losses, score, measured Elo with its 95% interval.

fit: refits the level table of search/strength.cpp from the measurements. The measured levels
below the top give a map from the requested Elo to the measured one (linear between them,
beyond them with the nearest one's offset); each row's label becomes the map's value at it.
STRENGTH_ELO_MAX (board/options.h) becomes the full engine's measured Elo rounded down to 10,
pooled with the full engine's games of earlier rounds given with --full-from (the table does
not change the full engine).
Prints the new rows (--write puts them into the sources); then build and measure again at
the new labels.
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
# Levels down to this far below Stockfish's lowest UCI_Elo play that level (a gap the games
# still measure well); lower ones play a Tamsk level measured against Stockfish
STOCKFISH_REACH = 200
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
        if m:
            rows.append(level_results(out, int(m.group(1))))
    return rows


def level_results(out, level):
    """A level's (level, opponent name, opponent Elo, W, D, L)."""
    opponent, opponent_elo = read_opponent(out, level)
    w, d, l = count_results(os.path.join(out, "%d.pgn" % level), tamsk_name(level))
    return level, opponent, opponent_elo, w, d, l


def read_opponent(out, level):
    """The opponent of a level and the Elo it stands for. Stockfish stands for its UCI_Elo; a
    Tamsk reference level for what its own games measure now (they may have grown since)."""
    path = os.path.join(out, "%d.opponent" % level)
    with open(path) as f:
        name, elo = f.read().split()
    m = re.match(r"tamsk-ref-(\d+)$", name)
    if m:
        ref = measured_elo(out, int(m.group(1)))
        if ref is not None:
            return name, ref
    return name, float(elo)


def estimate(out, level):
    """A level's score, measured Elo and 95% interval; against a Tamsk reference the interval
    also holds the reference's own uncertainty."""
    _, opponent, opp_elo, w, d, l = level_results(out, level)
    r = measure(w, d, l)
    if r is None:
        return None
    s, diff, lo, hi = r
    m = re.match(r"tamsk-ref-(\d+)$", opponent)
    ref = estimate(out, int(m.group(1))) if m else None
    if ref is not None:
        # Half-widths add in quadrature on each side
        lo = diff - math.hypot(diff - lo, ref[1] - ref[2])
        hi = diff + math.hypot(hi - diff, ref[3] - ref[1])
    return s, opp_elo + diff, opp_elo + lo, opp_elo + hi


def plays_full_engine(out, level, top):
    """Whether a level's games were the full engine's: as `run` recorded it, or else (older
    runs) whether the level is at or above the top."""
    path = os.path.join(out, "%d.tamsk" % level)
    if os.path.exists(path):
        return open(path).read().strip() == "full"
    return level >= top


def measured_elo(out, level):
    r = estimate(out, level)
    return None if r is None else r[1]


def opponent_of(level, out):
    """The fastchess engine arguments of a level's opponent, its name and its Elo."""
    if level >= STOCKFISH_MIN_ELO - STOCKFISH_REACH:
        sf_elo = max(level, STOCKFISH_MIN_ELO)
        name = "stockfish-%d" % sf_elo
        # On a loaded machine Stockfish's default 10 ms of move overhead loses games on time
        return ["cmd=" + STOCKFISH, "name=" + name, "option.UCI_LimitStrength=true",
                "option.UCI_Elo=%d" % sf_elo, "option.Move Overhead=100"], name, float(sf_elo)
    # Further below Stockfish's scale: the lowest level measured against Stockfish
    references = sorted(lv for lv, opp, _, w, d, l in measured_levels(out)
                        if opp.startswith("stockfish") and w + d + l > 0)
    if not references:
        sys.exit("calibrate_strength: level %d needs a level of %d or more measured first" %
                 (level, STOCKFISH_MIN_ELO - STOCKFISH_REACH))
    ref = references[0]
    name = "tamsk-ref-%d" % ref
    return tamsk_args(ref, name), name, measured_elo(out, ref)


def tamsk_scale():
    """Tamsk's UCI_Elo range (STRENGTH_ELO_MIN, STRENGTH_ELO_MAX) from board/options.h."""
    options = open(os.path.join(ROOT, "board", "options.h")).read()
    return tuple(int(re.search(r"STRENGTH_ELO_%s = (\d+)" % k, options).group(1)) for k in ("MIN", "MAX"))


def tamsk_args(level, name):
    # fastchess refuses a spin value outside the option's range and leaves the default (the
    # level would silently play at UCI_Elo's default): the top and above is the full engine
    low, top = tamsk_scale()
    if level < low:
        sys.exit("calibrate_strength: level %d is below UCI_Elo's minimum %d" % (level, low))
    if level >= top:
        return ["cmd=" + ENGINE[0], "name=" + name, "option.UCI_LimitStrength=false"]
    return ["cmd=" + ENGINE[0], "name=" + name,
            "option.UCI_LimitStrength=true", "option.UCI_Elo=%d" % level]


def play_chunk(args, level, games, seed):
    """Plays one chunk of a level's games; the openings follow on from its earlier chunks."""
    out = args.out
    start = 1 + sum(measured_levels_for(out, level)) // 2
    opponent, opponent_name, opponent_elo = opponent_of(level, out)
    with open(os.path.join(out, "%d.opponent" % level), "w") as f:
        f.write("%s %.1f\n" % (opponent_name, opponent_elo))
    # Whether the level plays the full engine, for a later fit after the top has moved
    full = "option.UCI_LimitStrength=false" in tamsk_args(level, tamsk_name(level))
    with open(os.path.join(out, "%d.tamsk" % level), "w") as f:
        f.write("full\n" if full else "limited\n")
    chunk_pgn = os.path.join(out, "%d.chunk.pgn" % level)
    if os.path.exists(chunk_pgn):
        os.remove(chunk_pgn)
    cmd = [args.fastchess,
           "-engine"] + tamsk_args(level, tamsk_name(level)) + ["-engine"] + opponent + [
           "-each", "proto=uci", "tc=" + args.tc, "option.Hash=16",
           "-openings", "file=" + args.openings, "format=epd", "order=random", "start=%d" % start,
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
    seed_path = os.path.join(args.out, "seed")
    if not os.path.exists(seed_path):
        with open(seed_path, "w") as f:
            f.write("%d\n" % int(datetime.datetime.now().timestamp()))
    seed = int(open(seed_path).read())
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
        r = estimate(args.out, level)
        if r is None:
            continue
        s, elo, lo, hi = r
        on_time = []
        count_results(os.path.join(args.out, "%d.pgn" % level), tamsk_name(level), on_time)
        print("| %d | %s (%.0f) | %d | %d/%d/%d | %.1f%% | %.0f (%.0f to %.0f) | %d | %s |" %
              (level, opponent, opp_elo, w + d + l, w, d, l, 100 * s, elo, lo, hi, len(on_time), args.tc))


def interpolate(points, x):
    """The piecewise-linear map through points [(x, y)] sorted by x at x; beyond the ends the
    nearest point's offset y - x."""
    if x <= points[0][0]:
        return x + points[0][1] - points[0][0]
    if x >= points[-1][0]:
        return x + points[-1][1] - points[-1][0]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        if x0 <= x <= x1:
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0)
    raise AssertionError


def command_fit(args):
    src = os.path.join(ROOT, "search", "strength.cpp")
    text = open(src).read()
    row_re = re.compile(r"\{\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)\s*\}")
    rows = [[int(x) for x in m.groups()] for m in row_re.finditer(text)]
    options = open(os.path.join(ROOT, "board", "options.h")).read()
    bottom, top = tamsk_scale()
    estimates = {lv: estimate(args.out, lv) for lv, *_ in measured_levels(args.out)}
    estimates = {lv: e for lv, e in estimates.items() if e is not None}
    # A level at or above the top plays the full engine (UCI_LimitStrength off), as do those
    # of earlier rounds (--full-from), which the table does not touch: the new top is their
    # measured Elo, weighted by the inverse square of their intervals
    full = [e for lv, e in estimates.items() if plays_full_engine(args.out, lv, top)]
    for other in args.full_from:
        for lv, *_ in measured_levels(other):
            e = estimate(other, lv)
            if e is not None and plays_full_engine(other, lv, top):
                full.append(e)
    estimates = {lv: e for lv, e in estimates.items() if not plays_full_engine(args.out, lv, top)}
    new_top = top
    if full:
        weights = [1.0 / max(e[3] - e[2], 1.0) ** 2 for e in full]
        pooled = sum(w * e[1] for w, e in zip(weights, full)) / sum(weights)
        new_top = int(pooled) // 10 * 10
        print("fit: the full engine measures %.0f (%d level(s))" % (pooled, len(full)))
    else:
        print("fit: the full engine was not measured (play a level of %d or more); the top stays" % top)
    # The weakened levels: each measured level maps its requested Elo to the measured one; a
    # row takes the map's value at its label (between measured levels linearly, beyond them
    # with the nearest one's offset)
    points = sorted((lv, e[1]) for lv, e in estimates.items())
    labels = [r[0] for r in rows]
    if not points:
        print("fit: no level below the top was measured; the rows keep their labels")
    else:
        if any(y1 <= y0 for (_, y0), (_, y1) in zip(points, points[1:])):
            print("fit: the measured Elo does not rise with the level (%s): play more games" %
                  ", ".join("%d: %.0f" % p for p in points))
        for i in range(len(rows)):
            rows[i][0] = int(round(interpolate(points, labels[i])))
    # The last row stands below the full engine
    if rows[-1][0] >= new_top:
        print("fit: the last row measures %d, at or above the full engine (%d); set to %d" %
              (rows[-1][0], new_top, new_top - 1))
        rows[-1][0] = new_top - 1
    for i in range(len(rows) - 2, -1, -1):
        if rows[i][0] >= rows[i + 1][0]:
            print("fit: row %d measures at or above the next row: drop one of them (or measure again);"
                  " spaced 10 below it for now" % labels[i])
            rows[i][0] = rows[i + 1][0] - 10
    if new_top - rows[-1][0] > 100:
        print("fit: levels from %d to %d play as the last row: add a stronger row" % (rows[-1][0], new_top - 1))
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
    if rows[0][0] > bottom:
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
    parser.add_argument("--openings", default=os.path.join(ROOT, "tools", "openings", "broad.epd"))
    parser.add_argument("--fastchess", default=os.environ.get(
        "FASTCHESS", os.path.expanduser("~/src/fastchess/fastchess")))
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "calibration"))
    parser.add_argument("--write", action="store_true", help="fit: write the refitted table into the sources")
    parser.add_argument("--full-from", action="append", default=[], metavar="DIR",
                        help="fit: the full engine's games of an earlier round also measure the top")
    parser.add_argument("--engine", default=ENGINE[0],
                        help="the Tamsk binary (a copy, when the build may change during the run)")
    args = parser.parse_args()
    ENGINE[0] = os.path.realpath(args.engine)
    args.out = os.path.realpath(args.out)
    {"run": command_run, "report": command_report, "fit": command_fit}[args.command](args)


if __name__ == "__main__":
    main()
