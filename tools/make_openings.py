#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes a broad set of balanced opening positions for matches and calibration.

  tools/make_openings.py [--count 1000] [--seed 1] [--jobs 3] [--out tools/openings/broad.epd]
                         [--stockfish /usr/games/stockfish]

Each position is a random walk from the start position, 4 to 10 plies long. At every ply
Stockfish searches the position (MultiPV 6, a fixed node count) and one of the moves within
MOVE_SPREAD centipawns of its best is drawn, the better ones more often; so the walks follow
moves a player would make, yet wander into every kind of opening. A walk is kept when
Stockfish's verdict on its last position lies within BALANCE centipawns of level and its
position (placement, side, castling, en passant) has not been kept before. The set is written
in EPD (the FEN's first four fields), in the order found: the same seed gives the same set for
the same Stockfish.
"""
import argparse
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

MIN_PLIES, MAX_PLIES = 4, 10
MULTIPV = 6
WALK_NODES = 60000        # Stockfish's nodes per move choice
CHECK_NODES = 300000      # ... for the verdict on the last position
MOVE_SPREAD = 45          # centipawns below the best move that a drawn move may lie
BALANCE = 70              # centipawns from level that a kept position may lie

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Stockfish:
    """One Stockfish process spoken to over UCI."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        self.send("setoption name Threads value 1")
        self.send("setoption name Hash value 16")

    def send(self, line):
        self.proc.stdin.write(line + "\n")

    def wait_for(self, word):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("stockfish ended")
            lines.append(line.rstrip("\n"))
            if line.split()[:1] == [word]:
                return lines

    def analyse(self, moves, multipv, nodes):
        """Returns [(score_cp, move)] of the position after moves, best first."""
        self.send("setoption name MultiPV value %d" % multipv)
        self.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
        self.send("go nodes %d" % nodes)
        best = {}
        for line in self.wait_for("bestmove"):
            f = line.split()
            if f[:1] != ["info"] or "multipv" not in f or "pv" not in f or "score" not in f:
                continue
            k = int(f[f.index("multipv") + 1])
            kind, value = f[f.index("score") + 1], int(f[f.index("score") + 2])
            cp = value if kind == "cp" else (100000 if value > 0 else -100000)
            best[k] = (cp, f[f.index("pv") + 1])
        return [best[k] for k in sorted(best)]

    def fen(self, moves):
        self.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
        self.send("d")
        self.send("isready")
        for line in self.wait_for("readyok"):
            if line.startswith("Fen: "):
                return line[5:]
        raise RuntimeError("no Fen line")

    def close(self):
        self.send("quit")
        self.proc.wait()


def walk(engine, rng):
    """One random walk: returns its EPD when kept, else None."""
    moves = []
    for _ in range(rng.randint(MIN_PLIES, MAX_PLIES)):
        lines = engine.analyse(moves, MULTIPV, WALK_NODES)
        if not lines:
            return None  # mate or stalemate on the way
        top = lines[0][0]
        near = [m for cp, m in lines if cp >= top - MOVE_SPREAD]
        weights = [len(near) - i for i in range(len(near))]
        moves.append(rng.choices(near, weights)[0])
    verdict = engine.analyse(moves, 1, CHECK_NODES)
    if not verdict or abs(verdict[0][0]) > BALANCE:
        return None
    return " ".join(engine.fen(moves).split()[:4])


def worker(path, seed, count):
    """Walks with its own Stockfish and seed until it has count distinct positions."""
    engine = Stockfish(path)
    rng = random.Random(seed)
    kept, seen = [], set()
    while len(kept) < count:
        epd = walk(engine, rng)
        if epd and epd not in seen:
            seen.add(epd)
            kept.append(epd)
    engine.close()
    return kept


def main():
    parser = argparse.ArgumentParser(description="Makes a broad set of balanced openings.")
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--out", default=os.path.join(ROOT, "tools", "openings", "broad.epd"))
    parser.add_argument("--stockfish", default="/usr/games/stockfish")
    args = parser.parse_args()

    # Each job has its own seed and share, and the shares join in job order, so the set does
    # not depend on which job finishes first; a position two jobs both found is kept once.
    shares = [args.count // args.jobs + (j < args.count % args.jobs) for j in range(args.jobs)]
    with ThreadPoolExecutor(args.jobs) as pool:
        jobs = [pool.submit(worker, args.stockfish, args.seed * 1000 + j, shares[j])
                for j in range(args.jobs)]
        found = list(dict.fromkeys(epd for j in jobs for epd in j.result()))
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as out:
        for epd in found:
            out.write(epd + "\n")
    print("%d positions in %s" % (len(found), args.out), file=sys.stderr)


if __name__ == "__main__":
    main()
