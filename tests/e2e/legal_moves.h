// SPDX-License-Identifier: GPL-3.0-or-later
// legal_moves.h: the legal moves of a position from a source independent of the engine's
// search: Stockfish's "go perft 1" when it is installed, else the engine's own "perft 1"
// (its move generator, checked against Stockfish by the board tests). Also a second opinion
// on a mate, from Stockfish.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine_session.h"

// Starts Stockfish, or nullptr when it is not installed.
inline std::unique_ptr<ChildProcess> start_stockfish() {
    const std::string path = stockfish_path();
    if (path.empty()) return nullptr;
    auto sf = std::make_unique<ChildProcess>(std::vector<std::string>{path});
    if (!sf->running()) return nullptr;
    sf->send("uci");
    if (sf->wait_for("uciok", REPLY_MS).empty()) return nullptr;
    return sf;
}

// The moves listed by "go perft 1" (Stockfish) or "perft 1" (the engine) for a whole
// "position ..." command, in coordinate form.
inline std::set<std::string> legal_moves_of(const std::string& position) {
    auto sf = start_stockfish();
    auto engine = sf ? nullptr : start_engine();
    ChildProcess& oracle = sf ? *sf : *engine;
    oracle.send(position);
    oracle.send(sf ? "go perft 1" : "perft 1");
    std::vector<std::string> seen;
    oracle.wait_for("Nodes searched", REPLY_MS, &seen);
    std::set<std::string> moves;
    for (const std::string& line : seen) {
        const size_t colon = line.find(": ");
        if (colon >= 4 && colon <= 5 && line.find(' ') == colon + 1) moves.insert(line.substr(0, colon));
    }
    oracle.send("quit");
    return moves;
}

// Stockfish's score text ("mate -1", "cp 35") for the side to move after a short search,
// or "" when Stockfish is not installed.
inline std::string stockfish_score(const std::string& position, int depth) {
    auto sf = start_stockfish();
    if (!sf) return "";
    sf->send(position);
    sf->send("go depth " + std::to_string(depth));
    std::vector<std::string> seen;
    sf->wait_for("bestmove", 4 * REPLY_MS, &seen);
    std::string score = "<no score>";
    for (const std::string& line : seen) {
        const size_t at = line.find(" score ");
        if (at == std::string::npos) continue;
        const size_t kind_end = line.find(' ', at + 7);
        const size_t value_end = line.find(' ', kind_end + 1);
        score = line.substr(at + 7, value_end - at - 7);
    }
    sf->send("quit");
    return score;
}
