#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks a learning file kept across games: whole 16-byte records, a header whose count is
the number of records (header included) with twelve zero bytes after it, and records as
the engine writes them (exact bound, depth 5 or more, side 0 or 1, byte 13 zero, a move
between two different squares, one record per position and side). Then the engine loads
it (Learn on) and must answer a search. Exits 1 on the first kind of fault found.

    tools/soak/check_learning.py TAMSK.LRN [ENGINE]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

RECORD = 16
EXACT = 1


def check(path):
    data = open(path, "rb").read()
    faults = []
    if len(data) < RECORD:
        return [f"{len(data)} bytes: no header"]
    if len(data) % RECORD:
        faults.append(f"{len(data)} bytes: a partial record at the end")
    count = struct.unpack_from("<I", data, 0)[0]
    records = len(data) // RECORD
    if count != records:
        faults.append(f"the header counts {count} records, the file holds {records}")
    if any(data[4:RECORD]):
        faults.append("the header's last twelve bytes are not zero")
    seen = {}
    for k in range(1, records):
        check_key, index, score, bound, depth, side, zero, move = struct.unpack_from("<IIhBbBBH", data, k * RECORD)
        frm, to = move >> 6, move & 63
        problems = []
        if bound != EXACT:
            problems.append(f"bound {bound}")
        if depth < 5:
            problems.append(f"depth {depth}")
        if side not in (0, 1):
            problems.append(f"side {side}")
        if zero:
            problems.append("byte 13 not zero")
        if frm == to:
            problems.append(f"move {move}")
        if (check_key, side) in seen:
            problems.append(f"the position of record {seen[(check_key, side)]} again")
        seen[(check_key, side)] = k
        if problems:
            faults.append(f"record {k}: " + ", ".join(problems))
    return faults


def load(path, engine):
    """The engine loads the file in a scratch folder and answers a short search."""
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(path, os.path.join(work, "TAMSK.LRN"))
        session = "setoption name Learn value true\nisready\nposition startpos\ngo depth 4\nquit\n"
        run = subprocess.run([engine], input=session, capture_output=True, text=True, cwd=work, timeout=60)
        if run.returncode != 0 or "bestmove" not in run.stdout:
            return [f"the engine did not load it and answer (exit {run.returncode})"]
        if "learning off" in run.stdout:
            return ["the engine switched learning off: " + run.stdout.split("learning off")[1].splitlines()[0]]
    return []


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    path = argv[1]
    engine = argv[2] if len(argv) > 2 else os.path.join(os.path.dirname(__file__), "../../build/tamsk")
    faults = check(path)
    if not faults:
        faults = load(path, os.path.abspath(engine))
    records = max(0, os.path.getsize(path) // RECORD - 1)
    for f in faults:
        print(f"{path}: {f}")
    print(f"{path}: {records} records, {'faults: ' + str(len(faults)) if faults else 'every record whole'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
