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
