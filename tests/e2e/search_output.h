// SPDX-License-Identifier: GPL-3.0-or-later
// search_output.h: one "go" through the real binary as a GUI sees it: the info lines and the
// bestmove line, the score and depth of a line, and the check that the moves named are legal.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine_session.h"
#include "legal_moves.h"

// What one "go" printed: every info line and the bestmove line.
struct SearchOutput {
    std::vector<std::string> info;
    std::string bestmove, ponder;  // "" when none
    bool answered = false;
};

// Sends the options, the position and the go command, and reads up to "bestmove".
inline SearchOutput run_search(ChildProcess& engine, const std::string& position, const std::string& go,
                        const std::vector<std::string>& options = {}) {
    for (const std::string& option : options) engine.send(option);
    engine.send(position);
    engine.send(go);
    std::vector<std::string> seen;
    const std::string last = engine.wait_for("bestmove", 4 * REPLY_MS, &seen);
    SearchOutput out;
    for (const std::string& line : seen)
        if (line.rfind("info", 0) == 0) out.info.push_back(line);
    if (last.empty()) return out;
    out.answered = true;
    static const std::regex bestmove_re("^bestmove (\\S+)(?: ponder (\\S+))?$");
    std::smatch m;
    if (std::regex_match(last, m, bestmove_re)) {
        out.bestmove = m[1];
        out.ponder = m[2];
    } else {
        out.bestmove = "<malformed: " + last + ">";
    }
    return out;
}

inline SearchOutput run_search(const std::string& position, const std::string& go,
                        const std::vector<std::string>& options = {}) {
    auto engine = start_engine();
    return run_search(*engine, position, go, options);
}

// The "score ..." text of an info line ("cp 35", "mate 2"), or "".
inline std::string score_of(const std::string& line) {
    static const std::regex score_re(" score ((?:cp|mate) -?\\d+)");
    std::smatch m;
    return std::regex_search(line, m, score_re) ? std::string(m[1]) : "";
}

// The last line that carries a depth (the final report before "bestmove").
inline std::string last_depth_line(const SearchOutput& out) {
    for (auto it = out.info.rbegin(); it != out.info.rend(); ++it)
        if (it->rfind("info depth ", 0) == 0) return *it;
    return "";
}

inline int depth_of(const std::string& line) { return std::stoi(line.substr(11)); }

// The move named by "bestmove" is one of the position's legal moves, and so is the ponder
// move after it.
inline void expect_legal(const std::string& position, const SearchOutput& out) {
    ASSERT_TRUE(out.answered) << position;
    const std::set<std::string> legal = legal_moves_of(position);
    EXPECT_EQ(legal.count(out.bestmove), 1u) << position << ": bestmove " << out.bestmove;
    if (out.ponder.empty()) return;
    const std::string after = position + (position.find(" moves ") == std::string::npos ? " moves " : " ") + out.bestmove;
    EXPECT_EQ(legal_moves_of(after).count(out.ponder), 1u) << after << ": ponder " << out.ponder;
}

