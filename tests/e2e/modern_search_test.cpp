// SPDX-License-Identifier: GPL-3.0-or-later
// The modern search (Search_Mode modern) through the real binary: the option as a GUI sees
// it, mates found and true (checked by Stockfish where it is installed), the depth shown
// is the depth searched, MultiPV, searchmoves, ponder, several threads, the endgame tables,
// and the bench argument that chooses the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine_session.h"
#include "legal_moves.h"
#include "search_output.h"

namespace {

const std::string MODERN = "setoption name Search_Mode value modern";

SearchOutput modern_search(const std::string& position, const std::string& go, std::vector<std::string> options = {}) {
    options.insert(options.begin(), MODERN);
    return run_search(position, go, options);
}

// The number of moves N of a "mate N" score (negative when the side to move is mated).
int mate_moves(const std::string& score) { return std::stoi(score.substr(5)); }

TEST(ModernSearch, OptionIsListedWithClassicAsItsDefault) {
    auto engine = start_engine();
    engine->send("uci");
    const std::vector<std::string> lines = lines_until(*engine, "uciok");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "option name Search_Mode type combo default classic var classic var modern"),
              lines.end());
}

// Mates for either side, found with their distance; the move played mates or leaves the
// opponent mated in one less, as Stockfish confirms.
TEST(ModernSearch, MatesAreFoundWithTheirDistance) {
    const struct {
        const char* fen;
        int moves;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/4R1K1 w - - 0 1", 1},
        {"6rk/6pp/7N/8/8/8/8/6K1 w - - 0 1", 1},
        {"7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", 2},
        {"r5k1/1r6/8/8/8/8/8/7K b - - 0 1", 2},
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 2},
        {"6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", 2},
        {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", 3},
        {"2r3k1/p4p2/3Rp2p/1p2P1pK/8/1P4P1/P3Q2P/1q6 b - - 0 1", 3},
        {"7k/R7/8/8/8/8/8/1R4K1 b - - 0 1", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const std::string position = std::string("position fen ") + c.fen;
        const SearchOutput out = modern_search(position, "go depth 12");
        expect_legal(position, out);
        const std::string last = last_depth_line(out);
        EXPECT_EQ(score_of(last), "mate " + std::to_string(c.moves)) << last;
        if (c.moves < 2) continue;
        // a second opinion
        const std::string verdict = stockfish_score(position + " moves " + out.bestmove, 14);
        if (!verdict.empty()) {
            EXPECT_EQ(verdict, "mate -" + std::to_string(c.moves - 1)) << out.bestmove;
        }
    }
}

// A mate the modern search reports is a mate: on positions rich in checks and sacrifices
// every "mate N" of every line is at least as long as the shortest mate there is (the
// pruning may find a longer one first, never a shorter one than exists), for the right side.
TEST(ModernSearch, MateScoresAreNeverFalse) {
    const struct {
        const char* fen;
        int shortest;  // the shortest mate for the side to move (Stockfish), 0 when none
    } cases[] = {
        {"1k5r/pP3ppp/3p2b1/1BN1n3/1Q2P3/P1B5/KP3P1P/7q w - - 1 1", 3},
        {"r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - - 1 1", 2},
        {"5rk1/1p1q2bp/p2pN1p1/2pP2Bn/2P3P1/1P6/P4QKP/5R2 w - - 0 1", 2},
        {"8/8/8/8/8/3k4/8/3KQ3 w - - 0 1", 5},
        {"r1bqr1k1/ppp2ppp/2n5/3Np3/1bB1P1n1/3P1N2/PPP3PP/R1BQK2R w KQ - 0 1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const std::string position = std::string("position fen ") + c.fen;
        const SearchOutput out = modern_search(position, "go depth 16");
        expect_legal(position, out);
        for (const std::string& line : out.info) {
            const std::string score = score_of(line);
            if (score.rfind("mate ", 0) != 0) continue;
            ASSERT_NE(c.shortest, 0) << line;
            EXPECT_GE(mate_moves(score), c.shortest) << line;
        }
        if (c.shortest != 0) {
            EXPECT_EQ(score_of(last_depth_line(out)).rfind("mate ", 0), 0u) << last_depth_line(out);
        }
    }
}

// "go depth N" ends with the line that shows depth N, and that many plies were searched:
// the deepest ply reached is at least N.
TEST(ModernSearch, TheDepthShownIsTheDepthSearched) {
    const std::string position = "position startpos moves e2e4 c7c5 g1f3";
    for (int depth : {6, 10, 14}) {
        SCOPED_TRACE(depth);
        const SearchOutput out = modern_search(position, "go depth " + std::to_string(depth));
        expect_legal(position, out);
        const std::string last = last_depth_line(out);
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(depth_of(last), depth) << last;
        const size_t at = last.find(" seldepth ");
        ASSERT_NE(at, std::string::npos) << last;
        EXPECT_GE(std::stoi(last.substr(at + 10)), depth) << last;
        EXPECT_NE(last.find(" pv " + out.bestmove), std::string::npos) << last;
    }
}

// Three lines, three different legal first moves, sorted by score, the first one played.
TEST(ModernSearch, MultiPvShowsThreeSortedLines) {
    const std::string position = "position startpos moves d2d4 g8f6 c2c4";
    const SearchOutput out = modern_search(position, "go depth 10", {"setoption name MultiPV value 3"});
    expect_legal(position, out);
    std::vector<std::string> group;
    for (const std::string& line : out.info) {
        if (line.find(" multipv 1 pv") != std::string::npos) group.clear();
        if (line.find(" multipv ") != std::string::npos) group.push_back(line);
    }
    ASSERT_EQ(group.size(), 3u);
    const std::set<std::string> legal = legal_moves_of(position);
    std::set<std::string> firsts;
    int previous = 1 << 20;
    for (const std::string& line : group) {
        const std::string first = line.substr(line.find(" pv ") + 4, 4);
        EXPECT_EQ(legal.count(first), 1u) << line;
        firsts.insert(first);
        const std::string score = score_of(line);
        ASSERT_EQ(score.rfind("cp ", 0), 0u) << line;
        const int value = std::stoi(score.substr(3));
        EXPECT_LE(value, previous) << line;
        previous = value;
    }
    EXPECT_EQ(firsts.size(), 3u);
    EXPECT_NE(group[0].find(" pv " + out.bestmove), std::string::npos) << group[0];
}

// Only the listed moves are searched and played.
TEST(ModernSearch, SearchMovesKeepsToTheList) {
    const std::string position = "position startpos";
    const SearchOutput out = modern_search(position, "go depth 10 searchmoves a2a3 h2h4");
    expect_legal(position, out);
    EXPECT_TRUE(out.bestmove == "a2a3" || out.bestmove == "h2h4") << out.bestmove;
}

// Pondering holds the answer until "ponderhit", then the search finishes on its clock.
TEST(ModernSearch, PonderhitEndsThePonderSearch) {
    auto engine = start_engine();
    engine->send(MODERN);
    engine->send("position startpos moves e2e4 e7e5");
    engine->send("go ponder wtime 2000 btime 2000");
    EXPECT_EQ(engine->wait_for("bestmove", 500), "");
    engine->send("ponderhit");
    const std::string answer = engine->wait_for("bestmove", REPLY_MS);
    EXPECT_EQ(answer.rfind("bestmove ", 0), 0u) << answer;
}

// Several threads share the tables and answer with a legal move and the nodes of them all.
TEST(ModernSearch, SeveralThreadsPlayALegalMove) {
    const std::string position = "position startpos moves e2e4 e7e5 g1f3 b8c6";
    const SearchOutput out = modern_search(position, "go depth 12", {"setoption name Threads value 2"});
    expect_legal(position, out);
    EXPECT_EQ(depth_of(last_depth_line(out)), 12) << last_depth_line(out);
}

// With the endgame tables open the modern search probes them inside the tree and keeps to
// the moves that hold the win.
TEST(ModernSearch, EndgameTablesAreProbed) {
    const std::string position = "position fen 8/8/8/8/8/4k3/8/R3K3 w - - 0 1";
    const SearchOutput out =
        modern_search(position, "go depth 10", {std::string("setoption name SyzygyPath value ") + TAMSK_SYZYGY_DATA});
    expect_legal(position, out);
    const std::string last = last_depth_line(out);
    EXPECT_NE(last.find(" tbhits "), std::string::npos) << last;
    const std::string score = score_of(last);
    ASSERT_FALSE(score.empty()) << last;
    EXPECT_GT(std::stoi(score.substr(score.find(' ') + 1)), 0) << last;
    // the move kept the win: the opponent is lost after it
    const std::string verdict = stockfish_score(position + " moves " + out.bestmove, 12);
    if (!verdict.empty()) {
        EXPECT_TRUE(verdict.rfind("mate -", 0) == 0 || verdict.rfind("cp -", 0) == 0) << out.bestmove << ": " << verdict;
    }
}

// The bench's third argument chooses the search; either way the total is the same twice,
// and the two searches count differently.
TEST(ModernSearch, BenchArgumentChoosesTheSearch) {
    auto total_of = [](const std::string& mode) {
        auto engine = start_engine({"bench", "6", "1", mode});
        const std::string line = engine->wait_for("Nodes searched: ", 4 * REPLY_MS);
        return line.empty() ? std::string("<none>") : line.substr(16);
    };
    const std::string classic = total_of("classic"), modern = total_of("modern");
    EXPECT_EQ(classic, "514566");
    EXPECT_EQ(total_of("modern"), modern);
    EXPECT_NE(modern, classic);
}

}  // namespace
