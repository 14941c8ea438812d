// SPDX-License-Identifier: GPL-3.0-or-later
// oracle.h: per-move perft counts ("divide") from the engine and from Stockfish, keyed by
// coordinate move text, so two move generators can be compared move by move.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "support/process.h"

struct Position;
class RandomPlayer;

using DivideCounts = std::map<std::string, uint64_t>;

// The engine's leaf count below each legal move of `side`, `depth` plies in all.
DivideCounts engine_divide(Position& pos, int side, int depth);

// One long-lived Stockfish process answering "go perft".
class StockfishPerft {
public:
    // Starts Stockfish from `path`, in Chess960 mode when asked; check running() before use.
    explicit StockfishPerft(const std::string& path, bool chess960 = false);
    bool running() const { return process_ && process_->running(); }
    // Sends `position` (a whole "position ..." command) and "go perft depth"; returns the
    // counts per move, or an empty map when no "Nodes searched" line came in time.
    DivideCounts divide(const std::string& position, int depth);

private:
    std::unique_ptr<ChildProcess> process_;
};

// Plays seeded random moves from `start` (a FEN), `plies` in all, and every `every` plies
// compares the per-move counts at `depth` with Stockfish's, the position given to Stockfish
// as the start FEN plus the moves played (so the castling and en-passant state it sees comes
// from the moves, not from a FEN the engine wrote). A disagreement fails the calling test
// and ends the game. Returns the positions compared.
int compare_random_play(Position& pos, StockfishPerft& stockfish, RandomPlayer& player, const std::string& start,
                        int plies, int every, int depth);
