// SPDX-License-Identifier: GPL-3.0-or-later
// Strength levels as a GUI uses them: at every level the engine answers with a legal move
// whose line (and the engine's score for it) is the last info line before "bestmove"; a low
// level varies its moves; "go infinite" still waits for "stop"; a weakened search writes no
// learning record; and with UCI_LimitStrength off the search is the engine's own.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "engine_session.h"
#include "legal_moves.h"
#include "support/learning_file.h"

namespace {

// Lines until "bestmove"; the last one is the bestmove line ("" when none came in time).
std::string bestmove(ChildProcess& engine, std::vector<std::string>* seen = nullptr) {
    return engine.wait_for("bestmove", 4 * REPLY_MS, seen);
}

std::string move_of(const std::string& bestmove_line) {
    if (bestmove_line.rfind("bestmove ", 0) != 0) return "";
    return bestmove_line.substr(9, bestmove_line.find(' ', 9) - 9);
}

// The top of the UCI_Elo scale as the engine announces it (0 when not announced).
int announced_elo_max(ChildProcess& engine) {
    std::vector<std::string> block;
    engine.send("uci");
    engine.wait_for("uciok", REPLY_MS, &block);
    static const std::regex elo_re("option name UCI_Elo type spin default \\d+ min \\d+ max (\\d+)");
    std::smatch m;
    for (const std::string& line : block)
        if (std::regex_match(line, m, elo_re)) return std::stoi(m[1]);
    return 0;
}

void set_level(ChildProcess& engine, int elo) {
    engine.send("setoption name UCI_LimitStrength value true");
    engine.send("setoption name UCI_Elo value " + std::to_string(elo));
}

const char* const POSITIONS[] = {
    "position startpos moves e2e4 e7e5 g1f3 b8c6",
    // a piece hangs for both sides
    "position fen r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    // in check, few replies
    "position fen 4k3/8/8/8/8/8/3q4/4K2R w K - 0 1",
    // promotions on both sides
    "position fen 8/2P4k/8/8/8/8/6p1/K7 w - - 0 1",
};

// At each level (the weakest, the bottom and the middle of Stockfish's range, just below
// the top, the top) every position gets a legal move, and the last info line before
// "bestmove" carries a score and a main line that begins with that move.
TEST(StrengthLevels, LegalMoveWithItsOwnLineAtEveryLevel) {
    for (const char* position : POSITIONS) {
        SCOPED_TRACE(position);
        const std::set<std::string> legal = legal_moves_of(position);
        ASSERT_FALSE(legal.empty());
        auto engine = start_engine();
        const int top = announced_elo_max(*engine);
        ASSERT_GT(top, 1000);
        for (int elo : {1000, 1350, 1700, top - 1, top}) {
            SCOPED_TRACE(elo);
            set_level(*engine, elo);
            engine->send(position);
            engine->send("go wtime 3000 btime 3000 winc 30 binc 30");
            std::vector<std::string> seen;
            const std::string move = move_of(bestmove(*engine, &seen));
            EXPECT_EQ(legal.count(move), 1u) << move;
            std::string last_info;
            for (const std::string& line : seen)
                if (line.rfind("info depth", 0) == 0) last_info = line;
            EXPECT_NE(last_info.find(" score "), std::string::npos) << last_info;
            const size_t pv = last_info.find(" pv ");
            ASSERT_NE(pv, std::string::npos) << last_info;
            EXPECT_EQ(last_info.substr(pv + 4, move.size()), move) << last_info;
        }
        engine->send("quit");
        EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
    }
}

// The same position searched again and again at the lowest level does not always get the
// same move.
TEST(StrengthLevels, LowLevelVariesItsMoves) {
    auto engine = start_engine();
    set_level(*engine, 1000);
    std::set<std::string> played;
    for (int i = 0; i < 16; i++) {
        engine->send("ucinewgame");
        engine->send(POSITIONS[0]);
        engine->send("go wtime 60000 btime 60000");
        played.insert(move_of(bestmove(*engine)));
    }
    EXPECT_GT(played.size(), 1u);
    EXPECT_EQ(played.count(""), 0u);
}

// A weakened "go infinite" ends its search early but answers only after "stop".
TEST(StrengthLevels, InfiniteSearchWaitsForStop) {
    auto engine = start_engine();
    set_level(*engine, 1000);
    engine->send("position startpos");
    engine->send("go infinite");
    EXPECT_EQ(engine->wait_for("bestmove", 1500), "");
    engine->send("stop");
    EXPECT_NE(move_of(bestmove(*engine)), "");
}

// With UCI_LimitStrength off, UCI_Elo changes nothing: the same move after the same
// number of nodes.
TEST(StrengthLevels, OffTheSearchIsTheEnginesOwn) {
    std::vector<std::string> answers;
    for (bool set_elo : {false, true}) {
        auto engine = start_engine();
        if (set_elo) {
            engine->send("setoption name UCI_Elo value 1000");
            engine->send("setoption name UCI_LimitStrength value false");
        }
        engine->send(POSITIONS[1]);
        engine->send("go depth 8");
        std::vector<std::string> seen;
        const std::string move = move_of(bestmove(*engine, &seen));
        std::string nodes;
        for (const std::string& line : seen) {
            const size_t at = line.find(" nodes ");
            if (line.rfind("info depth", 0) == 0 && at != std::string::npos)
                nodes = line.substr(at, line.find(' ', at + 7) - at);
        }
        answers.push_back(move + nodes);
    }
    EXPECT_EQ(answers[0], answers[1]);
}

// The engine with `dir` as its working directory.
std::unique_ptr<ChildProcess> start_engine_in(ScratchDir& dir) {
    if (!dir.enter()) return nullptr;
    auto engine = start_engine();
    dir.leave();
    return engine;
}

// A search deep enough to be learned writes nothing while the strength is limited (even
// just below the top), and is recorded once the limit is off again.
TEST(StrengthLevels, WeakenedSearchWritesNoLearningRecord) {
    ScratchDir dir;
    auto engine = start_engine_in(dir);
    ASSERT_TRUE(engine);
    const int top = announced_elo_max(*engine);
    ASSERT_GT(top, 1000);
    engine->send("setoption name Learn value true");
    set_level(*engine, top - 1);
    lines_before_readyok(*engine);
    const std::string lopez = "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7";
    engine->send(lopez);
    engine->send("go depth 8");
    EXPECT_NE(move_of(bestmove(*engine)), "");
    lines_before_readyok(*engine);
    EXPECT_EQ(read_bytes(dir.file("TAMSK.LRN")).size(), 16u);

    engine->send("setoption name UCI_LimitStrength value false");
    engine->send(lopez);
    engine->send("go depth 8");
    EXPECT_NE(move_of(bestmove(*engine)), "");
    lines_before_readyok(*engine);
    EXPECT_EQ(read_bytes(dir.file("TAMSK.LRN")).size(), 32u);
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

}  // namespace
