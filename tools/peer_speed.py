#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Nodes per CPU second of Tamsk and of Debian's engines, searching the same positions.

    tools/peer_speed.py [--seconds S] [--positions N] [ENGINE...]

Each engine (default: build/tamsk, then Ethereal, Stockfish, Toga II and Glaurung from
/usr/games) searches each of the first N positions (default 8) of tools/soak/openings.epd
for S seconds (default 4) with Hash 16 and one thread. The nodes are those
of the last info line before each bestmove; the time is the engine process's CPU time
(user and system, from wait4) less that of a session that only starts, answers uci and
isready and quits, so a loaded machine moves the figure less than it moves a wall-clock
nodes per second, and start-up work (a network loaded, tables built) is left out. Engines count nodes in their own ways: the figures compare
orders of magnitude, not search efficiency.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_ENGINES = [os.path.join(ROOT, "build", "tamsk"), "/usr/games/ethereal-chess",
                   "/usr/games/stockfish", "/usr/games/toga2", "/usr/games/glaurung"]


def measure(path, fens, seconds):
    """Returns (nodes, cpu_seconds) of one engine over the positions."""
    engine = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(line):
        engine.stdin.write(line + "\n")

    def wait_for(prefix, keep=False):
        """Reads up to a line starting with prefix; returns the last nodes figure seen, or
        with keep the text read."""
        nodes, text = None, ""
        for line in engine.stdout:
            text += line
            found = re.search(r"\bnodes (\d+)", line)
            if found:
                nodes = int(found.group(1))
            if line.startswith(prefix):
                return text if keep else nodes
        raise RuntimeError(f"{path} ended before '{prefix}'")

    send("uci")
    options = wait_for("uciok", keep=True)
    send("setoption name Hash value 16")
    # One thread: Glaurung starts two by default, Toga II names the option its own way
    for option in ("Threads", "Number of Threads"):
        if f"option name {option} type" in options:
            send(f"setoption name {option} value 1")
    send("isready")
    wait_for("readyok")
    total = 0
    for fen in fens:
        send("ucinewgame")
        send(f"position fen {fen}")
        send(f"go movetime {int(seconds * 1000)}")
        nodes = wait_for("bestmove")
        if nodes is None:
            raise RuntimeError(f"{path} printed no nodes for {fen}")
        total += nodes
    send("quit")
    engine.stdin.close()
    _, status, usage = os.wait4(engine.pid, 0)
    engine.returncode = os.waitstatus_to_exitcode(status)
    return total, usage.ru_utime + usage.ru_stime


def main(args):
    seconds, count, engines = 4.0, 8, []
    while args:
        arg = args.pop(0)
        if arg == "--seconds":
            seconds = float(args.pop(0))
        elif arg == "--positions":
            count = int(args.pop(0))
        else:
            engines.append(arg)
    with open(os.path.join(ROOT, "tools", "soak", "openings.epd")) as f:
        # EPD gives four fields; the move counters complete the FEN
        fens = [" ".join(line.split()[:4]) + " 0 1" for line in f if line.strip()][:count]
    print(f"load average before: {os.getloadavg()[0]:.1f}")
    print("| Engine | Nodes | CPU time | Nodes per CPU second |")
    print("|---|---|---|---|")
    for path in engines or DEFAULT_ENGINES:
        if not os.access(path, os.X_OK):
            print(f"| {path} | not installed | | |")
            continue
        nodes, cpu = measure(path, fens, seconds)
        cpu -= measure(path, [], seconds)[1]
        print(f"| {os.path.basename(path)} | {nodes:,} | {cpu:.1f} s | {nodes / cpu:,.0f} |")
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main(sys.argv[1:])
