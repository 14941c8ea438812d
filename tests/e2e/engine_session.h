// SPDX-License-Identifier: GPL-3.0-or-later
// engine_session.h: what the end-to-end tests share: starting the real binary, reading
// whole answers, and the position the engine holds as its "d" command shows it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

// Generous: sanitizer builds are slow and the machine is shared.
constexpr int REPLY_MS = 20000;

// The engine with the given command-line arguments.
inline std::unique_ptr<ChildProcess> start_engine(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{TAMSK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv);
}

// Every line up to and including the first one that begins with `last` (which is missing
// from the result when it did not come in time).
inline std::vector<std::string> lines_until(ChildProcess& engine, const std::string& last) {
    std::vector<std::string> seen;
    engine.wait_for(last, REPLY_MS, &seen);
    return seen;
}

// Sends "isready" and returns every line that came before "readyok" (which is left out;
// "<no readyok>" ends the list when it did not come).
inline std::vector<std::string> lines_before_readyok(ChildProcess& engine) {
    engine.send("isready");
    std::vector<std::string> seen = lines_until(engine, "readyok");
    if (!seen.empty() && seen.back() == "readyok")
        seen.pop_back();
    else
        seen.push_back("<no readyok>");
    return seen;
}

// The FEN that "d" shows for the engine's position; every line before it goes to `before`.
inline std::string shown_fen(ChildProcess& engine, std::vector<std::string>* before = nullptr) {
    engine.send("d");
    std::vector<std::string> seen;
    const std::string line = engine.wait_for("Fen: ", REPLY_MS, &seen);
    if (before) {
        for (const std::string& s : seen)
            if (s.compare(0, 5, "info ") == 0) before->push_back(s);
    }
    if (line.empty()) return "<no Fen line>";
    engine.wait_for("pawn_key: ", REPLY_MS);  // the last line of "d"
    return line.substr(5);
}

// A legal game of `half_moves` half-moves: the four knights jump out and back again.
inline std::string knight_shuffle(int half_moves) {
    static const char* const cycle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::string moves;
    for (int i = 0; i < half_moves; i++) moves += std::string(i ? " " : "") + cycle[i % 4];
    return moves;
}
