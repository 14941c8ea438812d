#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Judges the moves of PGN games with Stockfish and tells how each player errs.

  tools/judge_games.py GAMES.pgn [MORE.pgn ...] [--depth 12] [--jobs 2] [--players tamsk]
                       [--json OUT.json] [--summary]

Every position of every game is searched by Stockfish (/usr/games/stockfish, one thread,
Hash 16) to --depth; a move's loss is the score before it less the score after it, from the
mover's side, each score held within +-1000 centipawns (a mate counts 1000). Per player:

  moves        the moves judged
  loss         the average centipawn loss a move
  blunders     the share of moves losing 300 or more
  by phase     the blunder share in the opening (moves 1 to 12), the middlegame and the
               endgame (pieces other than pawns and kings worth 26 or less on the board,
               knight and bishop 3, rook 5, queen 9)
  by score     the blunder share where the mover stood level (within 100), ahead or behind
  by captures  the blunder share with no capture or promotion among the legal moves, one or
               two, three or more (how much there is to calculate)
  by clock     the blunder share with less than 3 s and with 3 s or more on the mover's clock
               (from the time a move took, in fastchess's move comments, and the TimeControl)
  hung         the share of blunders that leave material hanging to a two-ply look: after
               the move, the opponent's best capture and the mover's best capture back (legal
               moves, material alone: pawn 1, knight and bishop 3, rook 5, queen 9) leave the
               mover 2 pawns or more worse off than after Stockfish's best move

The PGN's moves are read through pgn-extract (-Wuci); a game that starts from a FEN tag is
judged from there. The judgements are kept beside each PGN in PGN.judged-dDEPTH.json, so a
second run (or more games added to the file) searches only what is new.
"""
import argparse
import hashlib
import json
import multiprocessing
import os
import re
import subprocess
import sys

STOCKFISH = "/usr/games/stockfish"
PGN_EXTRACT = "/usr/games/pgn-extract"
SCORE_CAP = 1000        # centipawns; a mate counts this
BLUNDER = 300           # centipawns lost: a blunder
LEVEL_SCORE = 100       # centipawns: within this the mover stands level
HANG_MARGIN = 200       # centipawns of material: a move leaves this much more hanging
SHORT_CLOCK = 3.0       # seconds
OPENING_MOVES = 12
ENDGAME_MATERIAL = 26
VALUES = {"p": 100, "n": 300, "b": 300, "r": 500, "q": 900, "k": 0}
START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


# ---------------------------------------------------------------------------------------
# Reading the games
# ---------------------------------------------------------------------------------------

def read_pgn_games(path):
    """Each game of a PGN file: its tags, its moves in coordinate notation and the seconds
    each move took (None where the comments do not tell)."""
    out = subprocess.run([PGN_EXTRACT, "-Wuci", "--nocomments", "-s", path], capture_output=True, text=True,
                         check=True).stdout
    games = []
    tags = {}
    for line in out.splitlines():
        m = re.match(r'\[(\w+) "([^"]*)"\]', line)
        if m:
            tags[m.group(1)] = m.group(2)
        elif line.strip() and tags:
            tags.setdefault("_moves", "")
            tags["_moves"] += " " + line.strip()
        elif not line.strip() and tags.get("_moves"):
            games.append(tags)
            tags = {}
    if tags.get("_moves"):
        games.append(tags)
    times = read_move_times(path)
    result = []
    for i, g in enumerate(games):
        moves = [t.lower() if len(t) == 5 else t for t in g.pop("_moves").split()
                 if re.match(r"^[a-h][1-8][a-h][1-8][qrbnQRBN]?$", t)]
        spent = times[i] if i < len(times) and len(times[i]) == len(moves) else [None] * len(moves)
        result.append({"tags": g, "moves": moves, "spent": spent})
    return result


def read_move_times(path):
    """Per game, the seconds of each move from fastchess's comments ({score/depth 0.123s})."""
    games, current, in_moves = [], [], False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("["):
                if in_moves:
                    games.append(current)
                    current, in_moves = [], False
                continue
            for c in re.findall(r"\{([^}]*)\}", line):
                in_moves = True
                m = re.search(r"(\d+(?:\.\d+)?)s\b", c)
                current.append(float(m.group(1)) if m else None)
    if in_moves:
        games.append(current)
    return games


# ---------------------------------------------------------------------------------------
# A board for material and captures
# ---------------------------------------------------------------------------------------

def parse_fen(fen):
    board = {}
    rows = fen.split()[0].split("/")
    for r, row in enumerate(rows):
        f = 0
        for ch in row:
            if ch.isdigit():
                f += int(ch)
            else:
                board["abcdefgh"[f] + str(8 - r)] = ch
                f += 1
    return board, fen.split()[1]


def taken_by(board, move):
    """Material a move takes (capture, en passant, promotion) in centipawns."""
    frm, to = move[:2], move[2:4]
    piece = board.get(frm, "")
    gain = 0
    if to in board:
        gain = VALUES[board[to].lower()]
    elif piece.lower() == "p" and frm[0] != to[0]:
        gain = VALUES["p"]
    if len(move) == 5:
        gain += VALUES[move[4]] - VALUES["p"]
    return gain


def apply_move(board, move):
    board = dict(board)
    frm, to = move[:2], move[2:4]
    piece = board.pop(frm)
    if piece.lower() == "p" and frm[0] != to[0] and to not in board:
        board.pop(to[0] + frm[1], None)  # en passant
    if piece.lower() == "k" and abs(ord(frm[0]) - ord(to[0])) == 2:
        rank = frm[1]
        rook_from, rook_to = ("h" + rank, "f" + rank) if to[0] == "g" else ("a" + rank, "d" + rank)
        board[rook_to] = board.pop(rook_from)
    if len(move) == 5:
        piece = move[4].upper() if piece.isupper() else move[4]
    board[to] = piece
    return board


def piece_material(board):
    return sum(VALUES[p.lower()] for p in board.values() if p.lower() != "p")


# ---------------------------------------------------------------------------------------
# Stockfish
# ---------------------------------------------------------------------------------------

class Stockfish:
    def __init__(self):
        self.p = subprocess.Popen([STOCKFISH], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.wait("uciok")
        self.send("setoption name Threads value 1")
        self.send("setoption name Hash value 16")
        self.send("isready")
        self.wait("readyok")

    def send(self, text):
        self.p.stdin.write(text + "\n")

    def wait(self, token):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("stockfish ended")
            lines.append(line.rstrip("\n"))
            if line.startswith(token):
                return lines

    def position(self, fen, moves):
        self.send("position fen %s%s" % (fen, (" moves " + " ".join(moves)) if moves else ""))

    def search(self, fen, moves, depth):
        """Score (centipawns, side to move, held within SCORE_CAP) and best move."""
        self.position(fen, moves)
        self.send("go depth %d" % depth)
        score = 0
        for line in self.wait("bestmove"):
            m = re.search(r" score (cp|mate) (-?\d+)", line)
            if m and " lowerbound" not in line and " upperbound" not in line:
                v = int(m.group(2))
                score = max(-SCORE_CAP, min(SCORE_CAP, v)) if m.group(1) == "cp" else \
                    (SCORE_CAP if v > 0 else -SCORE_CAP)
            if line.startswith("bestmove"):
                best = line.split()[1]
        return score, (None if best == "(none)" else best)

    def legal_moves(self, fen, moves):
        self.position(fen, moves)
        self.send("go perft 1")
        return [line.split(":")[0] for line in self.wait("Nodes searched") if re.match(r"^[a-h][1-8][a-h][1-8]", line)]

    def quit(self):
        self.send("quit")
        self.p.wait()


def after_reply(sf, fen, moves, board, move):
    """The material the mover keeps from `move` after the opponent's best reply and its own
    best capture back (captures and promotions alone count; centipawns)."""
    gain = taken_by(board, move)
    b1 = apply_move(board, move)
    worst = None
    for r in sf.legal_moves(fen, moves + [move]):
        lost = taken_by(b1, r)
        b2 = apply_move(b1, r)
        kept = max([taken_by(b2, s) for s in sf.legal_moves(fen, moves + [move, r])] or [0]) - lost
        if worst is None or kept < worst:
            worst = kept
    return gain + (worst or 0)


# ---------------------------------------------------------------------------------------
# Judging a game
# ---------------------------------------------------------------------------------------

WORKER = {}


def worker_init(depth):
    WORKER["sf"] = Stockfish()
    WORKER["depth"] = depth


def game_key(game):
    text = game["tags"].get("FEN", START_FEN) + " " + " ".join(game["moves"])
    return hashlib.sha1(text.encode()).hexdigest()


def judge_game(game):
    """The judgement of each move of a game: mover, loss, the score before, phase, captures
    available, clock, whether it blundered and whether the blunder left material hanging."""
    sf, depth = WORKER["sf"], WORKER["depth"]
    fen = game["tags"].get("FEN", START_FEN)
    moves = game["moves"]
    sf.send("ucinewgame")
    evals = [sf.search(fen, moves[:k], depth) for k in range(len(moves) + 1)]
    board, to_move = parse_fen(fen)
    fullmove = int(fen.split()[5]) if len(fen.split()) > 5 else 1
    tc = re.match(r"(\d+(?:\.\d+)?)\+(\d+(?:\.\d+)?)", game["tags"].get("TimeControl", ""))
    clock = {"w": float(tc.group(1)), "b": float(tc.group(1))} if tc else None
    names = {"w": game["tags"].get("White", "?"), "b": game["tags"].get("Black", "?")}
    judged = []
    for k, move in enumerate(moves):
        before, best = evals[k]
        after = -evals[k + 1][0]
        loss = max(0, before - after)
        legal = sf.legal_moves(fen, moves[:k])
        captures = sum(1 for x in legal if taken_by(board, x) > 0)
        record = {"player": names[to_move], "loss": loss, "before": before,
                  "phase": "opening" if fullmove <= OPENING_MOVES else
                           "endgame" if piece_material(board) <= ENDGAME_MATERIAL * 100 else "middlegame",
                  "captures": captures, "legal": len(legal),
                  "clock": round(clock[to_move], 2) if clock else None}
        if loss >= BLUNDER and best is not None and best != move:
            record["hung"] = after_reply(sf, fen, moves[:k], board, best) - \
                after_reply(sf, fen, moves[:k], board, move) >= HANG_MARGIN
        judged.append(record)
        spent = game["spent"][k]
        if clock is not None and spent is not None:
            clock[to_move] += float(tc.group(2)) - spent
        board = apply_move(board, move)
        if to_move == "b":
            fullmove += 1
        to_move = "b" if to_move == "w" else "w"
    return game_key(game), judged


# ---------------------------------------------------------------------------------------
# Figures
# ---------------------------------------------------------------------------------------

def share(records):
    n = len(records)
    return (100.0 * sum(1 for r in records if r["loss"] >= BLUNDER) / n, n) if n else (None, 0)


def figures(records):
    blunders = [r for r in records if r["loss"] >= BLUNDER]
    f = {"moves": len(records),
         "loss": sum(r["loss"] for r in records) / len(records) if records else None,
         "blunders": share(records)[0],
         "hung": 100.0 * sum(1 for r in blunders if r.get("hung")) / len(blunders) if blunders else None,
         "blunder_count": len(blunders)}
    groups = {
        "opening": lambda r: r["phase"] == "opening",
        "middlegame": lambda r: r["phase"] == "middlegame",
        "endgame": lambda r: r["phase"] == "endgame",
        "level": lambda r: abs(r["before"]) <= LEVEL_SCORE,
        "ahead": lambda r: r["before"] > LEVEL_SCORE,
        "behind": lambda r: r["before"] < -LEVEL_SCORE,
        "no captures": lambda r: r["captures"] == 0,
        "1-2 captures": lambda r: 1 <= r["captures"] <= 2,
        "3+ captures": lambda r: r["captures"] >= 3,
        "clock < 3 s": lambda r: r["clock"] is not None and r["clock"] < SHORT_CLOCK,
        "clock >= 3 s": lambda r: r["clock"] is not None and r["clock"] >= SHORT_CLOCK,
    }
    for name, test in groups.items():
        f[name] = share([r for r in records if test(r)])
    return f


def fmt(x, digits=1):
    return "-" if x is None else ("%.*f" % (digits, x))


def print_table(by_player):
    cols = ["opening", "middlegame", "endgame", "level", "ahead", "behind", "no captures", "1-2 captures",
            "3+ captures", "clock < 3 s", "clock >= 3 s"]
    print("| Player | Moves | Loss a move (cp) | Blunders (300+) | Hung (of blunders) | " +
          " | ".join(cols) + " |")
    print("|---" * (5 + len(cols)) + "|")
    for player in sorted(by_player):
        f = figures(by_player[player])
        cells = ["%s%% (%d)" % (fmt(f[c][0]), f[c][1]) for c in cols]
        print("| %s | %d | %s | %s%% | %s%% of %d | %s |" % (player, f["moves"], fmt(f["loss"]), fmt(f["blunders"], 2),
                                                       fmt(f["hung"], 0), f["blunder_count"], " | ".join(cells)))


def print_summary(by_player):
    """One line a player, as doc/strength-levels.md shows them: blunder shares by phase
    (opening/middlegame/endgame), by score (level/ahead/behind) and by captures (0/1-2/3+)."""
    print("| Player | Moves | Loss a move (cp) | Blunders (300+) | Opening / middlegame / endgame | "
          "Level / ahead / behind | Captures 0 / 1-2 / 3+ | Hung (of blunders) |")
    print("|---|---|---|---|---|---|---|---|")
    for player in sorted(by_player):
        f = figures(by_player[player])
        triple = lambda names: " / ".join(fmt(f[n][0]) for n in names)
        print("| %s | %d | %s | %s%% | %s | %s | %s | %s%% of %d |" % (
            player, f["moves"], fmt(f["loss"]), fmt(f["blunders"]), triple(["opening", "middlegame", "endgame"]),
            triple(["level", "ahead", "behind"]), triple(["no captures", "1-2 captures", "3+ captures"]),
            fmt(f["hung"], 0), f["blunder_count"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pgn", nargs="+")
    parser.add_argument("--depth", type=int, default=12)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--players", default="", help="only players whose name holds this text")
    parser.add_argument("--json", help="write every player's figures here")
    parser.add_argument("--summary", action="store_true", help="the short table (shares in percent)")
    args = parser.parse_args()
    by_player = {}
    for path in args.pgn:
        cache_path = "%s.judged-d%d.json" % (path, args.depth)
        cache = json.load(open(cache_path)) if os.path.exists(cache_path) else {}
        games = read_pgn_games(path)
        todo = [g for g in games if game_key(g) not in cache]
        if todo:
            print("%s: judging %d game(s)" % (path, len(todo)), file=sys.stderr, flush=True)
            with multiprocessing.Pool(args.jobs, worker_init, (args.depth,)) as pool:
                for key, judged in pool.imap_unordered(judge_game, todo):
                    cache[key] = judged
            with open(cache_path + ".tmp", "w") as f:
                json.dump(cache, f)
            os.replace(cache_path + ".tmp", cache_path)
        for g in games:
            for r in cache[game_key(g)]:
                if args.players in r["player"]:
                    by_player.setdefault(r["player"], []).append(r)
    (print_summary if args.summary else print_table)(by_player)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({p: figures(rs) for p, rs in by_player.items()}, f, indent=1)


if __name__ == "__main__":
    main()
