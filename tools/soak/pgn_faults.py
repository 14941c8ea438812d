#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Faults in fastchess games: per player, the games, wins, draws and losses, the games lost
on time, by an illegal move or by a crash or stall ("abandoned"), the lowest clock after a
move (fastchess's tl= comments, -pgnout timeleft=true) and the average time per move.
Exits 1 when a player whose name starts with "tamsk" has a fault.

    tools/soak/pgn_faults.py GAMES.pgn...
"""
import re
import sys
from collections import defaultdict

FAULTS = {"time forfeit": "on time", "illegal move": "illegal", "abandoned": "crash/stall"}


def games_of(text):
    """Yields (tags, movetext) for each game."""
    for chunk in re.split(r"\n(?=\[Event )", text):
        tags = dict(re.findall(r'^\[(\w+) "(.*)"\]$', chunk, re.M))
        if tags:
            yield tags, chunk[chunk.rfind("]\n") + 2:]


def main(paths):
    stats = defaultdict(lambda: {"games": 0, "W": 0, "D": 0, "L": 0, "on time": 0, "illegal": 0,
                                 "crash/stall": 0, "lowest": None, "time": 0.0, "moves": 0})
    reasons = []
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for tags, moves in games_of(text):
            white, black, result = tags.get("White", "?"), tags.get("Black", "?"), tags.get("Result", "*")
            for name in (white, black):
                stats[name]["games"] += 1
            if result == "1/2-1/2":
                stats[white]["D"] += 1
                stats[black]["D"] += 1
            elif result in ("1-0", "0-1"):
                winner, loser = (white, black) if result == "1-0" else (black, white)
                stats[winner]["W"] += 1
                stats[loser]["L"] += 1
                fault = FAULTS.get(tags.get("Termination", ""))
                if fault:
                    stats[loser][fault] += 1
                    last = re.findall(r"\{([^}]*)\}", moves)
                    reasons.append(f"{path}: round {tags.get('Round', '?')}: {loser} {fault}"
                                   f" ({last[-1] if last else 'no comment'})")
            # Move comments alternate white, black from the first move of the game
            comments = re.findall(r"\{([^}]*)\}", moves)
            first = white if tags.get("FEN", " w ").split(" ")[1:2] != ["b"] else black
            second = black if first == white else white
            for i, comment in enumerate(comments):
                mover = first if i % 2 == 0 else second
                t = re.search(r"/\d+ (\d+\.\d+)s", comment)
                if t:
                    stats[mover]["time"] += float(t.group(1))
                    stats[mover]["moves"] += 1
                # A move without any search output (a book move) shows tl=0.000s: not a clock
                tl = re.search(r"tl=(-?\d+\.\d+)s", comment)
                if tl and not comment.startswith("/0 "):
                    left = float(tl.group(1))
                    low = stats[mover]["lowest"]
                    stats[mover]["lowest"] = left if low is None else min(low, left)

    print("| Player | Games | Wins | Draws | Losses | Lost on time | Illegal moves | Crashes or stalls |"
          " Lowest clock | Average time per move |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    faulty = False
    for name in sorted(stats):
        s = stats[name]
        lowest = f"{s['lowest'] * 1000:.0f} ms" if s["lowest"] is not None else "-"
        average = f"{s['time'] / s['moves'] * 1000:.0f} ms ({s['moves']} moves)" if s["moves"] else "-"
        print(f"| {name} | {s['games']} | {s['W']} | {s['D']} | {s['L']} | {s['on time']} | {s['illegal']} |"
              f" {s['crash/stall']} | {lowest} | {average} |")
        if name.startswith("tamsk") and s["on time"] + s["illegal"] + s["crash/stall"] > 0:
            faulty = True
    for r in reasons:
        print(r)
    return 1 if faulty else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
