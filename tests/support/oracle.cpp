// SPDX-License-Identifier: GPL-3.0-or-later
// oracle.cpp: divide for the engine (its own generator, make and attack test) and for a
// Stockfish child process.
#include "oracle.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/board_helpers.h"
#include "support/engine_tables.h"

// Per-move leaf counts come from two sources here: the engine's own perft below each legal move,
// and the text Stockfish prints for "go perft". Both end up in maps keyed by coordinate move text,
// so a plain map comparison finds a missing move, an extra one or a wrong count. The random game
// makes that comparison at intervals as it is played.
DivideCounts engine_divide(Position& pos, int side, int depth) {
    DivideCounts counts;
    for (const Move& m : legal_moves(pos, side)) {
        const std::string text = move_string(pos, m);
        make_move(pos, side, &m);
        // The reply's move lists belong to the next ply; ply must be back down before the unmake.
        pos.ply++;
        counts[text] = perft(pos, side ^ 1, depth - 1);
        pos.ply--;
        unmake_move(pos, side, &m);
    }
    return counts;
}

StockfishPerft::StockfishPerft(const std::string& path, bool chess960) {
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{path});
    process_->send("uci");
    if (process_->wait_for("uciok", 10000).empty()) {
        // With no process left, running() reports false and divide() must not be called.
        process_.reset();
        return;
    }
    if (chess960) process_->send("setoption name UCI_Chess960 value true");
}

DivideCounts StockfishPerft::divide(const std::string& position, int depth) {
    DivideCounts counts;
    process_->send(position);
    process_->send("go perft " + std::to_string(depth));
    std::string line;
    // The 30 seconds apply to each line, not to the whole count.
    while (process_->read_line(line, 30000)) {
        if (line.compare(0, 15, "Nodes searched:") == 0) return counts;
        const size_t colon = line.find(": ");
        if (colon == 4 || colon == 5)  // "e2e4: 20", "e7e8q: 3"; other lines are not counts
            counts[line.substr(0, colon)] = std::strtoull(line.c_str() + colon + 2, nullptr, 10);
    }
    // Timeout or end of output: a partial count is dropped.
    return {};
}

int compare_random_play(Position& pos, StockfishPerft& stockfish, RandomPlayer& player, const std::string& start,
                        int plies, int every, int depth) {
    if (set_position(pos, start) != 1) {
        ADD_FAILURE() << start << ": " << fen_error;
        return 0;
    }
    int side = pos.side_to_move, positions = 0;
    std::string moves;
    for (int n = 0; n < plies; n++) {
        // The start position is compared too: 10 plies with every = 4 compare at n = 0, 4 and 8.
        if (n % every == 0) {
            const std::string position = "position fen " + start + (moves.empty() ? "" : " moves" + moves);
            SCOPED_TRACE(position);
            const DivideCounts ours = engine_divide(pos, side, depth);
            const DivideCounts theirs = stockfish.divide(position, depth);
            if (!stockfish.running()) {
                ADD_FAILURE() << "Stockfish stopped";
                return positions;
            }
            // Counted before the check, so a disagreeing position is included in the result.
            positions++;
            EXPECT_EQ(ours, theirs);
            if (ours != theirs) break;
        }
        const std::vector<Move> legal = legal_moves(pos, side);
        if (legal.empty()) break;
        const Move m = player.choose(legal);
        // Each move brings its own leading space, which also separates the first from "moves".
        moves += " " + move_string(pos, m);
        // Unlike in engine_divide, ply stays put, so game length adds nothing to it.
        make_move(pos, side, &m);
        side ^= 1;
    }
    return positions;
}
