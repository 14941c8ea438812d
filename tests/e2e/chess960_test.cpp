// SPDX-License-Identifier: GPL-3.0-or-later
// Chess960 through UCI: the option, castling written king takes rook in what the engine
// reads and prints, Shredder-FEN in "d", and the FEN's half-move clock in the search.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_session.h"

namespace {

const char* const CORNERS = "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";

// The lines of "perft 1" that name a move ("e1h1: 1").
std::vector<std::string> perft_moves(ChildProcess& engine) {
    engine.send("perft 1");
    std::vector<std::string> seen = lines_until(engine, "Nodes searched");
    std::vector<std::string> moves;
    for (const std::string& line : seen)
        if (line.size() > 6 && line.compare(line.size() - 3, 3, ": 1") == 0) moves.push_back(line.substr(0, line.size() - 3));
    return moves;
}

bool lists(const std::vector<std::string>& moves, const std::string& move) {
    return std::find(moves.begin(), moves.end(), move) != moves.end();
}

TEST(Chess960Uci, CastlingIsWrittenKingTakesRook) {
    auto engine = start_engine();
    // Standard chess: the king's two-square move
    engine->send(CORNERS);
    std::vector<std::string> moves = perft_moves(*engine);
    EXPECT_TRUE(lists(moves, "e1g1") && lists(moves, "e1c1"));
    EXPECT_FALSE(lists(moves, "e1h1"));

    engine->send("setoption name UCI_Chess960 value true");
    engine->send(CORNERS);
    EXPECT_EQ(shown_fen(*engine), "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1");
    moves = perft_moves(*engine);
    EXPECT_TRUE(lists(moves, "e1h1") && lists(moves, "e1a1"));
    EXPECT_FALSE(lists(moves, "e1g1") || lists(moves, "e1c1"));

    // Read in a move list, and the two-square form no more
    engine->send(std::string(CORNERS) + " moves e1h1 e8a8");
    EXPECT_EQ(shown_fen(*engine), "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2");
    std::vector<std::string> info;
    engine->send(std::string(CORNERS) + " moves e1g1");
    EXPECT_EQ(shown_fen(*engine, &info), "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1");
    EXPECT_EQ(info, std::vector<std::string>{"info string position: the move e1g1 is not legal here; the moves after it "
                                             "are not played"});

    // Printed in bestmove and the main line
    engine->send("position fen 4k3/8/8/8/8/8/8/4K1R1 w G - 0 1");
    engine->send("go depth 3 searchmoves e1g1");
    std::vector<std::string> seen;
    EXPECT_EQ(engine->wait_for("bestmove", REPLY_MS, &seen).substr(0, 13), "bestmove e1g1");
    bool pv = false;
    for (const std::string& line : seen) pv |= line.find(" pv e1g1") != std::string::npos;
    EXPECT_TRUE(pv);
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

// A Chess960 game from a numbered start: every move the engine gives is legal there (it is
// played back through "position ... moves", which refuses an illegal one).
TEST(Chess960Uci, PlaysAGameFromAChess960Start) {
    auto engine = start_engine();
    engine->send("setoption name UCI_Chess960 value true");
    const std::string start = "position fen nrbkqbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBRN w GBgb - 0 1";
    std::string moves;
    for (int ply = 0; ply < 16; ply++) {
        engine->send(start + (moves.empty() ? "" : " moves" + moves));
        engine->send("go depth 3");
        const std::string best = engine->wait_for("bestmove", REPLY_MS);
        ASSERT_GE(best.size(), 13u) << best;
        const std::string move = best.substr(9, best.find(' ', 9) - 9);
        if (move == "0000") break;
        moves += " " + move;
    }
    std::vector<std::string> info;
    engine->send(start + " moves" + moves);
    shown_fen(*engine, &info);
    EXPECT_EQ(info, std::vector<std::string>{}) << moves;
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

// A FEN's clock counts toward the fifty-move rule: three plies before the count of 100 the
// queen cannot mate, and the tables, told the clock, call it a draw; from a clock of 0 the
// queen wins.
TEST(Chess960Uci, TheFensClockCountsInTheSearch) {
    auto engine = start_engine();
    // The score of the last info line of "go depth 8" ("cp 0", "mate 9"), and whether any
    // line claimed a mate
    auto final_score = [&](const std::string& clock, bool& claimed_mate) {
        engine->send("setoption name Clear Hash");  // the table's scores know no clock
        engine->send("position fen 4k3/8/8/8/8/8/8/Q3K3 w - - " + clock + " 80");
        engine->send("go depth 8");
        std::vector<std::string> seen;
        engine->wait_for("bestmove", REPLY_MS, &seen);
        std::string last;
        claimed_mate = false;
        for (const std::string& line : seen) {
            claimed_mate |= line.find("score mate") != std::string::npos;
            const size_t at = line.find(" score ");
            if (at != std::string::npos) last = line.substr(at + 7, line.find(' ', at + 10) - at - 7);
        }
        return last;
    };
    bool mate = false;
    EXPECT_NE(final_score("0", mate), "cp 0");
    for (const char* tables : {"", TAMSK_SYZYGY_DATA}) {
        SCOPED_TRACE(std::string("tables: ") + tables);
        if (*tables) {
            engine->send(std::string("setoption name SyzygyPath value ") + tables);
            lines_before_readyok(*engine);
        }
        for (const char* clock : {"97", "99"}) {
            SCOPED_TRACE(std::string("clock ") + clock);
            EXPECT_EQ(final_score(clock, mate), "cp 0");
            EXPECT_FALSE(mate);
        }
    }
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

}  // namespace
