#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fits the win/draw/loss model of UCI_ShowWDL (shell/wdl.cpp) to Tamsk's own games.

  tools/fit_wdl.py [--engine REGEX] [--against REGEX] [--no-shifts] [--check REGEX]
                   [--plies-from N] [--write] GAMES.pgn...

Reads games as fastchess writes them with -pgnout: every move's comment starts with the
mover's score in pawns and its depth ("+0.35/12 0.081s", "-M5/20 ..." for a mate). The
positions come from pgn-extract (Debian package pgn-extract), which adds the position
after every move as a further comment (--fencomments); PGNs that already have those are read
as they are. Every move of a player whose name matches --engine (default "^tamsk", which
takes both sides of a game against itself) gives one sample: its score (centipawns, from
the side to move's view), the material on the board before the move (pawn 1, knight and
bishop 3, rook 5, queen 9, both sides) and the game's result for the mover. Mate scores are
left out (the engine shows them as 1000 0 0 or 0 0 1000), as are the first --plies-from
half-moves of each game (default 0), games without a result and games not ended on the
board (a loss on time says nothing of the position).

By default only the games of the engine against itself are fitted (--against '^itself$'):
the model then tells the chances between equal players, as a GUI's figures are read.
--against REGEX takes the games against the opponents it matches (the name "itself" for
the engine's own games). An opponent stronger or weaker than the engine shifts the curves:
against a stronger one the same score wins less often and loses more often. Each opponent
other than the engine itself therefore gets a shift of its own (unless --no-shifts),
fitted with the model and added to the engine's scores in its games; the games against
itself fix the scale (no shift), and the model written is the one without a shift.
--check REGEX judges that model (and the plain one) on the games against the opponents it
matches, which the fit did not see.

The model: with t = clamp(material, 10, 78) / 58, a(t) and b(t) cubic polynomials,
P(win) = 1 / (1 + exp((a - score) / b)) and P(loss) = 1 / (1 + exp((a + score) / b)),
P(draw) the rest. The same with the move number in place of the material (t = clamp(move,
1, 120) / 60), and a plain logistic in the score alone (a and b constants), are fitted for
comparison. Every model is fitted by maximum likelihood on four games in five and judged on
the fifth (log loss and Brier score per position); the parameters printed, and written into
shell/wdl.cpp with --write, are the material model's fitted on all the games.
Needs numpy and scipy (Debian: python3-numpy, python3-scipy).
"""

import argparse
import os
import re
import subprocess
import sys

import numpy as np
from scipy.optimize import minimize

MATERIAL = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9}
MATERIAL_MIN, MATERIAL_MAX, MATERIAL_SCALE = 10, 78, 58.0
MOVE_MIN, MOVE_MAX, MOVE_SCALE = 1, 120, 60.0
EVAL_LIMIT = 8000  # eval/eval.h: no evaluation goes beyond it
START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
HERE = os.path.dirname(os.path.abspath(__file__))
MODEL_SOURCE = os.path.join(HERE, "..", "shell", "wdl.cpp")

SCORE_RE = re.compile(r"^([+-]?)(M?)(\d+(?:\.\d+)?)/\d+")
FEN_RE = re.compile(r"^[1-8pnbrqkPNBRQK/]+ [wb] ")
RESULTS = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}


# ---------------------------------------------------------------------------------------
# Reading the games
# ---------------------------------------------------------------------------------------

def with_positions(path):
    """The PGN text of `path` with a FEN comment after every move."""
    text = open(path, encoding="utf-8", errors="replace").read()
    if re.search(r"\{ ?[1-8pnbrqkPNBRQK/]+ [wb] [KQkq-]+ ", text):
        return text
    try:
        out = subprocess.run(["pgn-extract", "--fencomments", "-s", path], capture_output=True, text=True, check=True)
    except FileNotFoundError:
        out = subprocess.run(["/usr/games/pgn-extract", "--fencomments", "-s", path], capture_output=True, text=True,
                             check=True)
    return out.stdout


def material_of(fen):
    return sum(MATERIAL.get(c.lower(), 0) for c in fen.split()[0])


def parse_score(comment):
    """Centipawns of a "+0.35/12 ..." comment; None for a mate or no score."""
    m = SCORE_RE.match(comment.strip())
    if not m or m.group(2) == "M":
        return None
    cp = int(round(float(m.group(3)) * 100))
    return -cp if m.group(1) == "-" else cp


def games_of(text):
    """Yields (headers, [(move comment, fen after the move)...]) for every game."""
    for chunk in re.split(r"\n(?=\[Event )", text):
        headers = dict(re.findall(r'^\[(\w+) "(.*)"\]$', chunk, re.M))
        if "Result" not in headers:
            continue
        body = re.sub(r"^\[.*\]$", "", chunk, flags=re.M)
        comments = re.findall(r"\{([^}]*)\}", body)
        moves = []
        pending = None
        for c in comments:
            c = " ".join(c.split())
            if FEN_RE.match(c):
                moves.append((pending or "", c))
                pending = None
            else:
                pending = c
        yield headers, moves


def samples_of(paths, engine_re, plies_from, against_re):
    """Arrays score, material, move number, result (1 win, 0.5 draw, 0 loss for the mover),
    game index, opponent index (0: the engine itself); the opponents' names (index 1 on)
    and the games per pairing."""
    rows = []
    pairings = {}
    opponents = ["itself"]
    game = 0
    name_re = re.compile(engine_re)
    for path in paths:
        for headers, moves in games_of(with_positions(path)):
            result = RESULTS.get(headers["Result"])
            if result is None or headers.get("Termination", "normal") not in ("normal", "adjudication"):
                continue
            white, black = headers.get("White", ""), headers.get("Black", "")
            others = [n for n in (white, black) if not name_re.search(n)]
            if not re.search(against_re, others[0] if others else "itself"):
                continue
            key = " - ".join(sorted([white, black]))
            pairings[key] = pairings.get(key, 0) + 1
            if others and others[0] not in opponents:
                opponents.append(others[0])
            opponent = opponents.index(others[0]) if others else 0
            fen = headers.get("FEN", START_FEN)
            for ply, (comment, after) in enumerate(moves):
                parts = fen.split()
                mover_white = parts[1] == "w"
                move_number = int(parts[5]) if len(parts) > 5 else 1
                if ply >= plies_from and name_re.search(white if mover_white else black):
                    score = parse_score(comment)
                    if score is not None and abs(score) <= EVAL_LIMIT:
                        rows.append((score, material_of(fen), move_number,
                                     result if mover_white else 1.0 - result, game, opponent))
                fen = after
            game += 1
    data = np.array(rows, dtype=float)
    return data, opponents, pairings, game


# ---------------------------------------------------------------------------------------
# The models
# ---------------------------------------------------------------------------------------

def phase_of(values, low, high, scale):
    return np.clip(values, low, high) / scale


def probabilities(params, score, t, degree, opponent=None):
    """P(win), P(draw), P(loss) for polynomial midpoints and widths of the given degree;
    params[2 * degree + 2:] are the opponents' shifts (opponent 1 on), when given."""
    if opponent is not None and len(params) > 2 * degree + 2:
        shifts = np.concatenate(([0.0], params[2 * degree + 2:]))
        score = score + shifts[opponent.astype(int)]
    a = np.polyval(params[degree::-1], t) if degree else np.full_like(score, params[0])
    b = np.polyval(params[2 * degree + 1:degree:-1], t) if degree else np.full_like(score, params[1])
    b = np.maximum(b, 1.0)
    win = 1.0 / (1.0 + np.exp((a - score) / b))
    loss = 1.0 / (1.0 + np.exp((a + score) / b))
    draw = np.clip(1.0 - win - loss, 1e-9, 1.0)
    return np.clip(win, 1e-9, 1.0), draw, np.clip(loss, 1e-9, 1.0)


def log_loss(params, score, t, outcome, degree, opponent=None):
    win, draw, loss = probabilities(params, score, t, degree, opponent)
    p = np.where(outcome == 1.0, win, np.where(outcome == 0.0, loss, draw))
    return -np.mean(np.log(p))


def brier(params, score, t, outcome, degree, opponent=None):
    win, draw, loss = probabilities(params, score, t, degree, opponent)
    yw, yd, yl = (outcome == 1.0), (outcome == 0.5), (outcome == 0.0)
    return np.mean((win - yw) ** 2 + (draw - yd) ** 2 + (loss - yl) ** 2)


def fit(score, t, outcome, degree, opponent, shifts):
    """Maximum likelihood: the model's 2 * degree + 2 parameters, then `shifts` opponents'."""
    start = np.zeros(2 * degree + 2 + shifts)
    start[0], start[degree + 1] = 100.0, 100.0
    best = minimize(log_loss, start, args=(score, t, outcome, degree, opponent), method="BFGS")
    return best.x


def write_model(params):
    """Puts the material model's parameters into shell/wdl.cpp."""
    text = open(MODEL_SOURCE).read()
    a = ", ".join("%.3f" % v for v in params[0:4])
    b = ", ".join("%.3f" % v for v in params[4:8])
    text, n1 = re.subn(r"static const double WDL_A\[4\] = \{[^}]*\};", "static const double WDL_A[4] = {%s};" % a, text)
    text, n2 = re.subn(r"static const double WDL_B\[4\] = \{[^}]*\};", "static const double WDL_B[4] = {%s};" % b, text)
    if n1 != 1 or n2 != 1:
        sys.exit("shell/wdl.cpp: the parameter lines were not found")
    open(MODEL_SOURCE, "w").write(text)


def model_wdl(params, score, material):
    t = phase_of(np.array([float(material)]), MATERIAL_MIN, MATERIAL_MAX, MATERIAL_SCALE)
    w, d, l = probabilities(params, np.array([float(score)]), t, 3)
    return int(round(1000 * w[0])), int(round(1000 * l[0]))


@np.errstate(over="ignore")
def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("games", nargs="+")
    parser.add_argument("--engine", default="^tamsk")
    parser.add_argument("--plies-from", type=int, default=0)
    parser.add_argument("--write", action="store_true", help="write the material model into shell/wdl.cpp")
    parser.add_argument("--no-shifts", action="store_true", help="no shift per opponent")
    parser.add_argument("--check", default="", help="judge the model on the games against the opponents matching this")
    parser.add_argument("--against", default="^itself$",
                        help="the games against opponents whose name matches this (default: only the engine's games "
                             "against itself; '.': every game, with a shift per opponent)")
    args = parser.parse_args()

    data, opponents, pairings, games = samples_of(args.games, args.engine, args.plies_from, args.against)
    if len(data) == 0:
        sys.exit("no positions with a score of a player matching " + args.engine)
    score, material, move, outcome, game, opponent = data.T
    shifts = 0 if args.no_shifts else len(opponents) - 1
    print("Games: %d; positions with a score of the engine: %d" % (games, len(data)))
    for key in sorted(pairings):
        print("  %-28s %5d games" % (key, pairings[key]))
    wins, draws, losses = (outcome == 1).sum(), (outcome == 0.5).sum(), (outcome == 0).sum()
    print("Positions by the mover's result: %d won, %d drawn, %d lost" % (wins, draws, losses))

    phases = {
        "score alone": (np.zeros_like(score), 0),
        "material": (phase_of(material, MATERIAL_MIN, MATERIAL_MAX, MATERIAL_SCALE), 3),
        "move number": (phase_of(move, MOVE_MIN, MOVE_MAX, MOVE_SCALE), 3),
    }
    held_out = game % 5 == 4
    print("\nHeld-out fifth of the games (%d positions), models fitted on the rest:" % held_out.sum())
    print("  %-12s %9s %9s %9s %9s" % ("model", "log loss", "Brier", "(itself)", ""))
    own = held_out & (opponent == 0)
    for name, (t, degree) in phases.items():
        tr, te = ~held_out, held_out
        p = fit(score[tr], t[tr], outcome[tr], degree, opponent[tr], shifts)
        print("  %-12s %9.4f %9.4f %9.4f %9.4f" % (
            name, log_loss(p, score[te], t[te], outcome[te], degree, opponent[te]),
            brier(p, score[te], t[te], outcome[te], degree, opponent[te]),
            log_loss(p, score[own], t[own], outcome[own], degree, opponent[own]),
            brier(p, score[own], t[own], outcome[own], degree, opponent[own])))
    print("  (log loss and Brier score per position, all held-out games, then those against itself)")

    t, degree = phases["material"]
    params = fit(score, t, outcome, degree, opponent, shifts)
    if shifts:
        print("\nOpponents' shifts (centipawns added to the engine's score in their games):")
        for k in range(1, len(opponents)):
            print("  %-12s %+7.1f" % (opponents[k], params[2 * degree + 1 + k]))
    print("\nMaterial model on all the games: a(t) = %s, b(t) = %s (t = material / 58)" %
          (" + ".join("%.3f t^%d" % (v, i) for i, v in enumerate(params[0:4])),
           " + ".join("%.3f t^%d" % (v, i) for i, v in enumerate(params[4:8]))))
    print("  log loss %.4f, Brier %.4f on the data it was fitted to" %
          (log_loss(params, score, t, outcome, degree, opponent), brier(params, score, t, outcome, degree, opponent)))

    # Calibration: observed and predicted results by score band, two material ranges
    print("\nObserved against predicted (per mille W/D/L) by score band and material, games against itself:")
    print("  %-16s %-10s %7s %17s %17s" % ("score", "material", "count", "observed", "predicted"))
    bands = [(-100000, -300), (-300, -150), (-150, -50), (-50, 50), (50, 150), (150, 300), (300, 100000)]
    for mlow, mhigh in [(0, 30), (30, 60), (60, 100)]:
        for low, high in bands:
            sel = (score >= low) & (score < high) & (material >= mlow) & (material < mhigh) & (opponent == 0)
            if sel.sum() < 50:
                continue
            w, d, l = probabilities(params, score[sel], t[sel], degree)
            obs = [(outcome[sel] == v).mean() * 1000 for v in (1.0, 0.5, 0.0)]
            label = "%s..%s" % (low if low > -100000 else "", high if high < 100000 else "")
            print("  %-16s %-10s %7d %5d %5d %5d %5d %5d %5d" % (label, "%d..%d" % (mlow, mhigh - 1), sel.sum(), obs[0],
                                                                obs[1], obs[2], w.mean() * 1000, d.mean() * 1000,
                                                                l.mean() * 1000))

    # The model, as the engine uses it (no shift), on games it was not fitted to
    if args.check:
        plain_t, _ = phases["score alone"]
        plain = fit(score, plain_t, outcome, 0, opponent, shifts)
        cdata, copponents, _, _ = samples_of(args.games, args.engine, args.plies_from, args.check)
        cscore, cmaterial, _, coutcome, _, copponent = cdata.T if len(cdata) else [np.zeros(0)] * 6
        print("\nThe material model (no shift) and the plain one on the games against other opponents:")
        print("  %-12s %8s %9s %9s %9s %9s %9s %9s" % ("opponent", "positions", "log loss", "Brier", "plain",
                                                       "", "score", "expected"))
        for k, name in enumerate(copponents):
            sel = copponent == k
            if sel.sum() == 0:
                continue
            ct = phase_of(cmaterial[sel], MATERIAL_MIN, MATERIAL_MAX, MATERIAL_SCALE)
            w, d, l = probabilities(params[:8], cscore[sel], ct, 3)
            print("  %-12s %8d %9.4f %9.4f %9.4f %9.4f %9.3f %9.3f" % (
                name, sel.sum(), log_loss(params[:8], cscore[sel], ct, coutcome[sel], 3),
                brier(params[:8], cscore[sel], ct, coutcome[sel], 3),
                log_loss(plain[:2], cscore[sel], np.zeros(sel.sum()), coutcome[sel], 0),
                brier(plain[:2], cscore[sel], np.zeros(sel.sum()), coutcome[sel], 0),
                coutcome[sel].mean(), (w + d / 2).mean()))
        print("  (score: the engine's mean result over those positions; expected: the model's)")

    print("\nThe model at a few points (win/loss per mille):")
    for m in (78, 60, 40, 20):
        print("  material %2d: " % m + "  ".join("%+d: %d/%d" % ((s,) + model_wdl(params, s, m))
                                                 for s in (0, 50, 100, 200, 300, 500)))
    if args.write:
        write_model(params)
        print("\nWritten into shell/wdl.cpp")


if __name__ == "__main__":
    main()
