#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# chess960_openings.py: writes Chess960 start positions as EPD lines with Shredder-FEN
# castling fields, for match runners (fastchess -variant fischerandom).
#
#   tools/chess960_openings.py [-n COUNT] [-s SEED] [NUMBER ...]
#
# With NUMBERs (0..959, 518 the standard array) those positions; otherwise COUNT positions
# (default 50) drawn without repeats by a seeded generator (default seed 960).
import argparse
import random

KNIGHT_PAIRS = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]


def back_rank(n):
    """The back rank of position n, files a..h, by the usual numbering."""
    rank = [None] * 8
    rank[2 * (n % 4) + 1] = "B"
    n //= 4
    rank[2 * (n % 4)] = "B"
    n //= 4

    def free(k):
        return [f for f in range(8) if rank[f] is None][k]

    rank[free(n % 6)] = "Q"
    n //= 6
    a, b = KNIGHT_PAIRS[n]
    first, second = free(a), free(b)
    rank[first] = rank[second] = "N"
    for piece in "RKR":
        rank[free(0)] = piece
    return "".join(rank)


def epd(n):
    rank = back_rank(n)
    rooks = [f for f, p in enumerate(rank) if p == "R"]
    files = "abcdefgh"
    castling = files[rooks[1]].upper() + files[rooks[0]].upper() + files[rooks[1]] + files[rooks[0]]
    return f"{rank.lower()}/pppppppp/8/8/8/8/PPPPPPPP/{rank} w {castling} - id \"chess960 {n}\";"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("-n", type=int, default=50)
    parser.add_argument("-s", type=int, default=960)
    parser.add_argument("numbers", type=int, nargs="*")
    args = parser.parse_args()
    numbers = args.numbers or random.Random(args.s).sample(range(960), args.n)
    for n in numbers:
        print(epd(n))


if __name__ == "__main__":
    main()
