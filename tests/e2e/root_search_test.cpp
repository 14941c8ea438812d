// SPDX-License-Identifier: GPL-3.0-or-later
// Searches through the real binary, as a GUI sees them: mates found and played with their
// "score mate" text, roots without a legal move, a single legal move, draws at the root with
// the contempt sign, MultiPV lines, the board after "bestmove", the same search twice, the
// bench, and searches kept to the moves of "searchmoves". Every move the engine names is checked against an independent legal-move list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine_session.h"
#include "legal_moves.h"
#include "search_output.h"
#include "support/king_tour.h"

namespace {

// ---------------------------------------------------------------------------------------
// Mates
// ---------------------------------------------------------------------------------------

struct MateCase {
    const char* name;
    const char* fen;
    std::vector<std::string> mating_moves;  // any of these
};

TEST(RootMate, MateInOneIsPlayedWithItsScore) {
    const MateCase cases[] = {
        {"BackRank", "6k1/5ppp/8/8/8/8/8/4R1K1 w - - 0 1", {"e1e8"}},
        {"BackRankForBlack", "4r1k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", {"e8e1"}},
        {"Smothered", "6rk/6pp/7N/8/8/8/8/6K1 w - - 0 1", {"h6f7"}},
        {"Promotion", "k7/2P5/1K6/8/8/8/8/8 w - - 0 1", {"c7c8q", "c7c8r"}},
    };
    for (const MateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string position = std::string("position fen ") + c.fen;
        const SearchOutput out = run_search(position, "go depth 6");
        expect_legal(position, out);
        EXPECT_NE(std::find(c.mating_moves.begin(), c.mating_moves.end(), out.bestmove), c.mating_moves.end())
            << out.bestmove;
        const std::string last = last_depth_line(out);
        EXPECT_EQ(score_of(last), "mate 1") << last;
        EXPECT_NE(last.find(" pv " + out.bestmove), std::string::npos) << last;
        // The mate ends the search at once: no iteration beyond the one that found it
        EXPECT_LE(depth_of(last), 4) << last;
        // A move that promotes has no ponder part; a mate leaves nothing to ponder on
        EXPECT_EQ(out.ponder, "");
    }
}

TEST(RootMate, MateInTwoIsPlayedWithItsScore) {
    const MateCase cases[] = {
        {"RookLadder", "7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", {}},
        {"KingAndRook", "6k1/8/6K1/8/8/8/8/7R w - - 0 1", {}},
        {"ForBlack", "r5k1/1r6/8/8/8/8/8/7K b - - 0 1", {}},
    };
    for (const MateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string position = std::string("position fen ") + c.fen;
        const SearchOutput out = run_search(position, "go depth 6");
        expect_legal(position, out);
        EXPECT_EQ(score_of(last_depth_line(out)), "mate 2") << last_depth_line(out);
        // A second opinion: after the engine's move the opponent is mated in one
        const std::string verdict = stockfish_score(position + " moves " + out.bestmove, 10);
        if (!verdict.empty()) {
            EXPECT_EQ(verdict, "mate -1") << out.bestmove;
        }
    }
}

// Being mated at ply 3, after one move of the engine's own, is "mate -1".
TEST(RootMate, BeingMatedInOneShowsMateMinusOne) {
    // Black's only move Kg8 is met by Rb8 mate
    const std::string position = "position fen 7k/R7/8/8/8/8/8/1R4K1 b - - 0 1";
    const SearchOutput out = run_search(position, "go depth 6");
    expect_legal(position, out);
    EXPECT_EQ(score_of(last_depth_line(out)), "mate -1") << last_depth_line(out);
}

// "go depth N" ends with the iteration whose line shows depth N (depth 4 is the shallowest).
// The iterations before depth 6 report nothing by themselves unless they find a mate, but
// the last one's line always comes before "bestmove", and only once.
TEST(RootOutput, GoDepthEndsAtTheDepthShown) {
    const std::string position = "position startpos moves e2e4";
    const struct {
        const char* go;
        int deepest;
    } cases[] = {{"go depth 1", 4}, {"go depth 4", 4}, {"go depth 5", 5}, {"go depth 6", 6}, {"go depth 8", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.go);
        const SearchOutput out = run_search(position, c.go);
        expect_legal(position, out);
        const std::string last = last_depth_line(out);
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(depth_of(last), c.deepest) << last;
        EXPECT_NE(score_of(last), "") << last;
        EXPECT_NE(last.find(" pv " + out.bestmove), std::string::npos) << last;
        for (size_t i = 0; i + 1 < out.info.size(); i++) {
            if (out.info[i].rfind("info depth ", 0) == 0) {
                EXPECT_GE(depth_of(out.info[i]), 6) << out.info[i];
            }
        }
        if (out.info.size() >= 2) {
            EXPECT_NE(out.info[out.info.size() - 2], out.info.back());
        }
    }
}

// Searches too short for the regular reports still answer with a score and a main line:
// a fixed time below a second, node limits (one node ends the search in its one-ply pass),
// a short clock. The score is a search score, never the root ordering's mark of 3000.
TEST(RootOutput, EveryBestmoveComesWithAScore) {
    const std::string position = "position startpos moves d2d4";
    for (const char* go : {"go movetime 50", "go nodes 500", "go nodes 1", "go wtime 300 btime 300"}) {
        SCOPED_TRACE(go);
        const SearchOutput out = run_search(position, go);
        expect_legal(position, out);
        const std::string last = last_depth_line(out);
        ASSERT_FALSE(last.empty());
        const std::string score = score_of(last);
        ASSERT_EQ(score.rfind("cp ", 0), 0u) << last;
        EXPECT_LT(std::abs(std::stoi(score.substr(3))), 1000) << last;
        EXPECT_NE(last.find(" pv " + out.bestmove), std::string::npos) << last;
    }
}

// "go mate N" on a mate in N ends with the mate score, at the latest at depth 2N + 2.
TEST(RootOutput, GoMateEndsWithTheMateScore) {
    const struct {
        const char* fen;
        int moves;
    } cases[] = {{"6k1/5ppp/8/8/8/8/8/4R1K1 w - - 0 1", 1}, {"7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const std::string position = std::string("position fen ") + c.fen;
        const SearchOutput out = run_search(position, "go mate " + std::to_string(c.moves));
        expect_legal(position, out);
        const std::string last = last_depth_line(out);
        EXPECT_EQ(score_of(last), "mate " + std::to_string(c.moves)) << last;
        EXPECT_LE(depth_of(last), 2 * c.moves + 2) << last;
    }
}

// ---------------------------------------------------------------------------------------
// Roots without a choice
// ---------------------------------------------------------------------------------------

// Stalemated or checkmated: "bestmove (none)" at once, no iteration, the position unchanged.
TEST(RootNoMove, AnsweredAtOnceWithNone) {
    for (const char* fen : {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1"}) {
        SCOPED_TRACE(fen);
        const std::string position = std::string("position fen ") + fen;
        ASSERT_TRUE(legal_moves_of(position).empty());
        auto engine = start_engine();
        engine->send(position);
        const std::string before = shown_fen(*engine);
        const SearchOutput out = run_search(*engine, position, "go depth 20");
        ASSERT_TRUE(out.answered);
        EXPECT_EQ(out.bestmove, "(none)");
        EXPECT_EQ(out.ponder, "");
        EXPECT_EQ(last_depth_line(out), "");
        EXPECT_EQ(shown_fen(*engine), before);
        EXPECT_EQ(before.substr(before.find(' '), 3), " b ");
    }
}

TEST(RootSingleMove, PlayedAfterIteration4) {
    const std::string position = "position fen k7/8/8/8/8/8/6q1/7K w - - 0 1";
    const SearchOutput out = run_search(position, "go depth 30");
    expect_legal(position, out);
    EXPECT_EQ(out.bestmove, "h1g2");
    EXPECT_EQ(depth_of(last_depth_line(out)), 4 + 2) << last_depth_line(out);
}

// ---------------------------------------------------------------------------------------
// searchmoves
// ---------------------------------------------------------------------------------------

struct SearchMovesCase {
    const char* name;
    const char* position;
    const char* go;
    std::vector<std::string> options;
    std::vector<std::string> allowed;   // empty: every legal move
    std::vector<std::string> messages;  // info strings expected, in order
};

// The bestmove and the first move of every line are listed moves (all legal moves when no
// listed move is legal); every move that is not legal is named in an info string. The list
// runs up to the next keyword of the "go" line.
TEST(RootSearchMoves, OnlyTheListedMovesAreSearched) {
    const char* const start = "position startpos";
    const SearchMovesCase cases[] = {
        {"TwoMoves", start, "go depth 6 searchmoves a2a3 h2h3", {}, {"a2a3", "h2h3"}, {}},
        {"ListBeforeTheClock", "position startpos moves e2e4", "go searchmoves g8f6 c7c5 wtime 3000 btime 3000", {},
         {"g8f6", "c7c5"}, {}},
        {"IllegalEntrySkipped", start, "go searchmoves e2e4 e2e5 d2d4 depth 6", {}, {"e2e4", "d2d4"},
         {"info string searchmoves: e2e5 is not a legal move, skipped"}},
        {"NoLegalEntrySearchesAll", start, "go depth 5 searchmoves e2e5 nonsense", {}, {},
         {"info string searchmoves: e2e5 is not a legal move, skipped",
          "info string searchmoves: nonsense is not a legal move, skipped",
          "info string searchmoves: no legal move listed, all moves are searched"}},
        {"MateLeftOutOfTheList", "position fen 6k1/5ppp/8/8/8/8/8/4R1K1 w - - 0 1", "go depth 6 searchmoves g1f1 g1h1",
         {}, {"g1f1", "g1h1"}, {}},
        {"MultiPvAboveTheList", start, "go depth 6 searchmoves g1f3 b1c3", {"setoption name MultiPV value 3"},
         {"g1f3", "b1c3"}, {}},
    };
    for (const SearchMovesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SearchOutput out = run_search(c.position, c.go, c.options);
        expect_legal(c.position, out);
        const std::set<std::string> allowed =
            c.allowed.empty() ? legal_moves_of(c.position) : std::set<std::string>(c.allowed.begin(), c.allowed.end());
        EXPECT_EQ(allowed.count(out.bestmove), 1u) << out.bestmove;
        std::vector<std::string> messages;
        int lines = 0;
        for (const std::string& line : out.info) {
            if (line.rfind("info string ", 0) == 0) messages.push_back(line);
            const size_t pv = line.find(" pv ");
            if (pv == std::string::npos) continue;
            lines++;
            const std::string first = line.substr(pv + 4, line.find(' ', pv + 4) - pv - 4);
            EXPECT_EQ(allowed.count(first), 1u) << line;
            EXPECT_EQ(line.find(" multipv 3 "), std::string::npos) << line;
        }
        EXPECT_GT(lines, 0);
        EXPECT_EQ(messages, c.messages);
    }
}

// A single listed move is played like a single legal move, after iteration 4, also on a
// long clock.
TEST(RootSearchMoves, OneListedMoveIsPlayedAfterIteration4) {
    const SearchOutput out = run_search("position startpos", "go wtime 600000 btime 600000 searchmoves b1a3");
    EXPECT_EQ(out.bestmove, "b1a3");
    EXPECT_EQ(depth_of(last_depth_line(out)), 4 + 2) << last_depth_line(out);
}

// Pondering keeps the list through "ponderhit"; the next "go" searches every move again,
// so the bench after it counts what a fresh engine counts.
TEST(RootSearchMoves, HoldsThroughPonderhitAndForOneSearchOnly) {
    auto engine = start_engine();
    engine->send("position startpos moves e2e4 e7e5");
    engine->send("go ponder wtime 2000 btime 2000 searchmoves b1c3 f1c4");
    EXPECT_FALSE(engine->wait_for("info depth", REPLY_MS).empty());
    engine->send("ponderhit");
    const std::string answer = engine->wait_for("bestmove", 4 * REPLY_MS);
    const std::string move = answer.substr(9, answer.find(' ', 9) - 9);
    EXPECT_TRUE(move == "b1c3" || move == "f1c4") << answer;

    const auto bench_total = [](ChildProcess& e) {
        e.send("bench 1");
        const std::string last = e.wait_for("Nodes searched: ", 8 * REPLY_MS);
        return last.empty() ? std::string("<none>") : last.substr(16);
    };
    engine->send("position startpos");
    engine->send("go depth 4 searchmoves a2a3");
    engine->wait_for("bestmove", 4 * REPLY_MS);
    auto fresh = start_engine();
    EXPECT_EQ(bench_total(*engine), bench_total(*fresh));
}

// ---------------------------------------------------------------------------------------
// Draws at the root
// ---------------------------------------------------------------------------------------

// f6g8 brings the start position back for the third time. Inside the tree a repetition is
// worth +contempt to the engine, so it is chosen; at the root the third repetition is
// scored -contempt, and that is the score reported with the move.
TEST(RootDraw, ThirdRepetitionScoresMinusContempt) {
    const std::string position = "position startpos moves g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1";
    const SearchOutput out = run_search(position, "go depth 4", {"setoption name Contempt value 100"});
    expect_legal(position, out);
    EXPECT_EQ(out.bestmove, "f6g8");
    EXPECT_EQ(score_of(last_depth_line(out)), "cp -100") << last_depth_line(out);
}

// After 99 half-moves without a pawn move or capture every root move reaches the fifty-move
// limit: each is a draw worth -contempt at the root, whatever the sign of the option.
TEST(RootDraw, FiftyMoveLimitScoresMinusContempt) {
    std::string position = std::string("position fen ") + KING_TOUR_FEN + " moves";
    for (const std::string& m : king_tour(99)) position += " " + m;
    for (int contempt : {30, -30}) {
        SCOPED_TRACE(contempt);
        const SearchOutput out =
            run_search(position, "go depth 3", {"setoption name Contempt value " + std::to_string(contempt)});
        expect_legal(position, out);
        EXPECT_EQ(score_of(last_depth_line(out)), "cp " + std::to_string(-contempt)) << last_depth_line(out);
    }
}

// ---------------------------------------------------------------------------------------
// MultiPV
// ---------------------------------------------------------------------------------------

// The lines of the last report: the main line ("info depth ... multipv 1 pv ...") and the
// further lines after it.
std::vector<std::string> last_multipv_group(const SearchOutput& out) {
    std::vector<std::string> group;
    for (const std::string& line : out.info) {
        if (line.find(" multipv 1 pv") != std::string::npos)
            group = {line};
        else if (line.find(" multipv ") != std::string::npos && !group.empty())
            group.push_back(line);
    }
    return group;
}

// The figures of a line up to its score ("depth 6 seldepth 9 time ... hashfull 3").
std::string figures_of(const std::string& line) { return line.substr(5, line.find(" score ") - 5); }

int score_value(const std::string& score) {
    const int n = std::stoi(score.substr(score.find(' ') + 1));
    if (score.rfind("mate", 0) != 0) return n;
    return n > 0 ? 20000 - n : -20000 - n;
}

TEST(RootMultiPv, ThreeLinesSortedByScore) {
    const std::string position = "position startpos moves e2e4 e7e5 g1f3";
    for (const char* mode : {"exact", "fast"}) {
        SCOPED_TRACE(mode);
        const SearchOutput out =
            run_search(position, "go depth 6",
                       {"setoption name MultiPV value 3", std::string("setoption name MultiPV_Search value ") + mode});
        expect_legal(position, out);
        const std::vector<std::string> group = last_multipv_group(out);
        ASSERT_EQ(group.size(), 3u);
        // Every line with the same figures and single blanks, as a GUI groups them by depth
        for (size_t i = 0; i < group.size(); i++) {
            const std::regex line_re("^info depth \\d+ seldepth \\d+ time \\d+ nodes \\d+ nps \\d+ hashfull \\d+ "
                                     "score (cp|mate) -?\\d+ multipv " +
                                     std::to_string(i + 1) + " pv( [a-h][1-8][a-h][1-8][qrbn]?)+$");
            EXPECT_TRUE(std::regex_match(group[i], line_re)) << group[i];
            EXPECT_EQ(figures_of(group[i]), figures_of(group[0])) << group[i];
        }
        const std::set<std::string> legal = legal_moves_of(position);
        std::set<std::string> first_moves;
        int previous = 1 << 20;
        for (size_t i = 0; i < group.size(); i++) {
            const size_t pv = group[i].find(" pv ");
            ASSERT_NE(pv, std::string::npos);
            const std::string first = group[i].substr(pv + 4, 4);
            EXPECT_EQ(legal.count(first), 1u) << group[i];
            first_moves.insert(first);
            const int value = score_value(score_of(group[i]));
            EXPECT_LE(value, previous) << group[i];
            previous = value;
        }
        EXPECT_EQ(first_moves.size(), 3u);
        // The main line's move is the one played
        EXPECT_NE(group[0].find(" pv " + out.bestmove), std::string::npos) << group[0];
    }
}

// A search stopped by its node limit while a later promotion is being searched: that move's
// unfinished score may sort it above the main line's promotion on the same squares. The move
// played is still the main line's, with its piece (these limits once answered a7b8r, a7b8n
// or a7b8b after a main line of a7b8q).
TEST(RootMultiPv, StoppedSearchPlaysTheMainLinesPromotion) {
    const std::string position = "position fen 1r4k1/P4ppp/2n5/8/3q4/8/5PPP/6K1 w - - 0 1";
    for (const char* lines : {"2", "3"}) {
        for (const char* nodes : {"200", "240", "300"}) {
            SCOPED_TRACE(std::string("MultiPV ") + lines + ", nodes " + nodes);
            const SearchOutput out = run_search(position, std::string("go nodes ") + nodes,
                                                {std::string("setoption name MultiPV value ") + lines});
            expect_legal(position, out);
            std::string main_line;
            for (const std::string& line : out.info)
                if (line.find(" multipv 1 pv ") != std::string::npos) main_line = line;
            ASSERT_FALSE(main_line.empty());
            const size_t first = main_line.find(" pv ") + 4;
            EXPECT_EQ(main_line.substr(first, main_line.find(' ', first) - first), out.bestmove) << main_line;
        }
    }
}

// With more lines asked for than there are legal moves, one line per legal move comes out.
TEST(RootMultiPv, NoMoreLinesThanLegalMoves) {
    const std::string position = "position fen 4k3/8/8/8/8/1n6/3p4/4K3 w - - 0 1";  // four legal moves
    const SearchOutput out = run_search(position, "go depth 3", {"setoption name MultiPV value 6"});
    expect_legal(position, out);
    for (const std::string& line : out.info) EXPECT_EQ(line.find("multipv 5"), std::string::npos) << line;
}

// ---------------------------------------------------------------------------------------
// The position after "bestmove", determinism, the bench
// ---------------------------------------------------------------------------------------

// The engine plays its move on its own board: "d" then shows the position after it, and the
// next "go" searches for the other side.
TEST(RootFinish, BoardAdvancesByTheMovePlayed) {
    auto engine = start_engine();
    const std::string position = "position startpos moves d2d4 g8f6";
    const SearchOutput first = run_search(*engine, position, "go depth 3");
    expect_legal(position, first);
    const std::string fen_after = shown_fen(*engine);

    auto reference = start_engine();
    reference->send(position + " " + first.bestmove);
    EXPECT_EQ(shown_fen(*reference), fen_after);

    engine->send("go depth 2");
    std::vector<std::string> seen;
    const std::string second = engine->wait_for("bestmove", 4 * REPLY_MS, &seen);
    ASSERT_FALSE(second.empty());
    const std::string reply = second.substr(9, second.find(' ', 9) - 9);
    EXPECT_EQ(legal_moves_of(position + " " + first.bestmove).count(reply), 1u) << reply;
}

// The same position searched to the same depth from cleared tables gives the same move and
// the same node count in a fresh engine, in the same process again after "Clear Hash", and
// after "Clear Hash" following a search of another position with more lines than this
// position has legal moves: nothing of an earlier search steers a later one.
TEST(RootDeterminism, SameSearchSameMoveAndNodes) {
    struct Case {
        const char* name;
        std::string position, go;
        std::vector<std::string> options;
    } cases[] = {
        {"one line", "position fen r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", "go depth 4",
         {"setoption name MultiPV value 1"}},
        {"more fast lines than legal moves", "position fen 8/8/4k3/8/8/4K3/4P3/8 w - - 0 1", "go depth 9",
         {"setoption name MultiPV value 29", "setoption name MultiPV_Search value fast"}},
    };
    // A search that fills many lines: 30 of them, in a position with more legal moves
    const std::string other = "position fen r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9";
    const std::vector<std::string> other_options = {"setoption name MultiPV value 30",
                                                    "setoption name MultiPV_Search value fast"};
    auto nodes_of = [](const SearchOutput& out) {
        const std::string line = last_depth_line(out);
        const size_t at = line.find(" nodes ");
        return at == std::string::npos ? std::string("<no nodes>") : line.substr(at + 7, line.find(' ', at + 7) - at - 7);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SearchOutput fresh = run_search(c.position, c.go, c.options);
        expect_legal(c.position, fresh);

        auto engine = start_engine();
        const SearchOutput first = run_search(*engine, c.position, c.go, c.options);
        std::vector<std::string> again_options{"setoption name Clear Hash"};
        again_options.insert(again_options.end(), c.options.begin(), c.options.end());
        const SearchOutput again = run_search(*engine, c.position, c.go, again_options);
        run_search(*engine, other, "go depth 4", other_options);
        const SearchOutput after_other = run_search(*engine, c.position, c.go, again_options);

        for (const SearchOutput* out : {&first, &again, &after_other}) {
            EXPECT_EQ(out->bestmove, fresh.bestmove);
            EXPECT_EQ(out->ponder, fresh.ponder);
            EXPECT_EQ(nodes_of(*out), nodes_of(fresh));
        }
    }
}

// "bench N" prints one line per position and the total as its last line; two runs agree,
// and the engine's position and options are as before.
TEST(Bench, SameTotalTwiceAndTheSumOfThePositions) {
    auto engine = start_engine();
    std::vector<uint64_t> totals;
    for (int run = 0; run < 2; run++) {
        engine->send("bench 1");
        std::vector<std::string> seen;
        const std::string last = engine->wait_for("Nodes searched: ", 8 * REPLY_MS, &seen);
        ASSERT_FALSE(last.empty());
        uint64_t sum = 0;
        int positions = 0;
        static const std::regex position_re("^Position (\\d+)/(\\d+): (\\d+) nodes$");
        for (const std::string& line : seen) {
            std::smatch m;
            if (!std::regex_match(line, m, position_re)) continue;
            positions++;
            EXPECT_EQ(std::stoi(m[1]), positions);
            sum += std::stoull(m[3]);
        }
        EXPECT_GE(positions, 30);
        const uint64_t total = std::stoull(last.substr(16));
        EXPECT_EQ(total, sum);
        totals.push_back(total);
    }
    EXPECT_EQ(totals[0], totals[1]);
    EXPECT_EQ(shown_fen(*engine), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
}

}  // namespace
