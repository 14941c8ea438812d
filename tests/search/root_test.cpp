// SPDX-License-Identifier: GPL-3.0-or-later
// The root driver run directly: what think leaves behind (killers along the main line, the
// board after its move, the side to move), positions without a legal move, a single legal
// move, a mate found at once, the same search giving the same count twice, and a search
// kept to the moves of "searchmoves".
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "search/search.h"
#include "shell/shell.h"
#include "support/board_helpers.h"
#include "support/search_state.h"

namespace {

const char* const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The "bestmove ..." line of think's output ("" when none).
std::string bestmove_line(const std::string& out) {
    const size_t at = out.rfind("bestmove ");
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

// The depths of the "info depth" lines, in order.
std::vector<int> info_depths(const std::string& out) {
    std::vector<int> depths;
    static const std::regex depth_re("info depth (\\d+) ");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), depth_re); it != std::sregex_iterator(); ++it)
        depths.push_back(std::stoi((*it)[1]));
    return depths;
}

class Think : public ::testing::Test {
protected:
    Position pos;  // the position the test sets up and searches
    SearchSettingsGuard settings_;
};

// After every iteration the killers hold the main line, ply by ply, and nothing beyond it.
TEST_F(Think, KillersFollowTheMainLine) {
    for (const char* fen : {start_fen, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"}) {
        SCOPED_TRACE(fen);
        start_search_test(pos, fen);
        think_to_depth(pos, 3);
        int length = 0;
        while (length + 1 <= MAX_PLY && searcher.pv_moves[length + 1] != 0) length++;
        ASSERT_GE(length, 2);
        for (int p = 1; p <= MAX_PLY; p++) {
            EXPECT_EQ(ordering.killer1[p], p <= length ? searcher.pv_moves[p] : 0) << p;
            EXPECT_EQ(ordering.killer2[p], 0) << p;
        }
    }
}

// No legal move: "bestmove (none)" at once, no iteration, the board and the side to move
// as they were.
TEST_F(Think, NoLegalMoveAnswersNone) {
    for (const char* fen : {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1",
                            "7k/5KQ1/8/8/8/8/8/8 b - - 0 1"}) {
        SCOPED_TRACE(fen);
        start_search_test(pos, fen);
        const BoardSnapshot before = take_snapshot(pos);
        const std::string out = think_to_depth(pos, 6);
        EXPECT_EQ(bestmove_line(out), "bestmove (none)");
        EXPECT_EQ(info_depths(out), std::vector<int>{});
        EXPECT_EQ(snapshot_difference(before, take_snapshot(pos)), "");
        EXPECT_EQ(pos.side_to_move, BLACK);
        EXPECT_EQ(searcher.legal_root_moves, 0);
    }
}

// A normal finish plays the move on the internal board and hands the move to the other side;
// at the game-length limit of 640 half-moves the board stays and so does the side to move.
TEST_F(Think, FinishMakesTheMoveBelowTheGameLengthLimit) {
    for (int played : {639, 640}) {
        SCOPED_TRACE(played);
        start_search_test(pos, "4k3/8/8/8/8/8/3PP3/4K3 w - - 0 1");
        pos.game_ply = int16_t(played);
        pos.last_irreversible_ply = int16_t(played);  // no repetition or fifty-move draw to find
        const BoardSnapshot before = take_snapshot(pos);
        const std::string out = think_to_depth(pos, 1);
        ASSERT_EQ(bestmove_line(out).rfind("bestmove ", 0), 0u) << out;
        if (played < MAX_GAME_MOVES) {
            EXPECT_EQ(pos.game_ply, played + 1);
            EXPECT_NE(snapshot_difference(before, take_snapshot(pos)), "");
            EXPECT_EQ(pos.side_to_move, BLACK);
        } else {
            EXPECT_EQ(snapshot_difference(before, take_snapshot(pos)), "");
            EXPECT_EQ(pos.side_to_move, WHITE);
        }
    }
}

// A root move that repeats the position for the third time carries the draw mark, and it
// is played on the internal board like any other move: the next "go" searches for the other
// side, whose move it now is. (Contempt makes the repetition worth choosing in the tree.)
TEST_F(Think, DrawMarkedMoveIsPlayedAndHandsTheMoveOver) {
    start_search_test(pos, start_fen);
    for (const char* text : {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1"}) {
        pos.ply = 1;
        ASSERT_EQ(apply_move_text(pos, text), 1) << text;
        pos.side_to_move ^= 1;
    }
    contempt = 100;
    const std::string out = think_to_depth(pos, 4);
    ASSERT_EQ(bestmove_line(out).rfind("bestmove f6g8", 0), 0u) << out;
    bool marked = false;
    for (int i = pos.ply_first_move[1]; i < pos.ply_first_move[2]; i++) {
        const Move& m = pos.move_stack[i];
        if (m.from == square_of("f6") && m.to == square_of("g8")) marked = (m.flags & ROOT_DRAW_MARK) != 0;
    }
    EXPECT_TRUE(marked);
    EXPECT_EQ(pos.side_to_move, WHITE);
    char fen[128];
    position_to_fen(pos, fen, sizeof fen);
    EXPECT_EQ(std::string(fen).rfind("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w ", 0), 0u) << fen;
}

// The board after the search is the position after the move named in "bestmove".
TEST_F(Think, BoardShowsTheMovePlayed) {
    start_search_test(pos, start_fen);
    const std::string out = think_to_depth(pos, 2);
    const std::string best = bestmove_line(out);
    ASSERT_EQ(best.rfind("bestmove ", 0), 0u) << out;
    const std::string move = best.substr(9, best.find(' ', 9) - 9);
    const BoardSnapshot after = take_snapshot(pos);
    start_search_test(pos, start_fen);
    Move m;
    ASSERT_TRUE(find_move(pos, WHITE, move, m)) << move;
    ASSERT_TRUE(is_legal(pos, WHITE, m));
    make_move(pos, WHITE, &m);
    EXPECT_EQ(snapshot_difference(after, take_snapshot(pos)), "");
}

// One legal move: iterations 2 to 4 run, then the search stops whatever depth was asked for.
TEST_F(Think, SingleLegalMoveStopsAfterIteration4) {
    start_search_test(pos, "k7/8/8/8/8/8/6q1/7K w - - 0 1");  // only Kxg2
    const std::string out = think_to_depth(pos, 12);
    EXPECT_EQ(bestmove_line(out).rfind("bestmove h1g2", 0), 0u) << out;
    const std::vector<int> depths = info_depths(out);
    ASSERT_FALSE(depths.empty()) << out;
    EXPECT_EQ(depths.back(), 4 + 2);
    EXPECT_EQ(searcher.legal_root_moves, 1);
}

// A mate in one scores 9998 and ends the search at the iteration that finds it.
TEST_F(Think, MateInOneEndsTheSearch) {
    start_search_test(pos, "6k1/5ppp/8/8/8/8/8/4R1K1 w - - 0 1");
    const std::string out = think_to_depth(pos, 12);
    EXPECT_EQ(bestmove_line(out), "bestmove e1e8");
    EXPECT_NE(out.find("score mate 1 pv e1e8"), std::string::npos) << out;
    const std::vector<int> depths = info_depths(out);
    ASSERT_FALSE(depths.empty()) << out;
    EXPECT_LE(depths.back(), 2 + 2);
}

// With several lines the first row is the main line and the rows below it are the other
// legal moves, each once, by falling score; an illegal root move (the king taking a guarded
// pawn, ordered among the captures) leaves no row among them.
TEST_F(Think, MultiPvRowsFollowTheMainLine) {
    const struct {
        const char* fen;
        int lines, depth;
    } cases[] = {
        {"rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2", 3, 2},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 4, 2},
        {"4k3/8/8/8/8/1n6/3p4/4K3 w - - 0 1", 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        start_search_test(pos, c.fen);
        const std::vector<Move> legal = legal_moves(pos, pos.side_to_move);
        multipv_count = c.lines;
        const std::string out = think_to_depth(pos, c.depth);
        const int first = pos.ply_first_move[1];
        EXPECT_EQ(searcher.multipv_lines[first].moves[1], searcher.pv_moves[1]);
        std::vector<uint16_t> shown;
        for (int j = 0; j < c.lines; j++) {
            const MultiPvLine& row = searcher.multipv_lines[first + j];
            bool is_legal_move = false;
            for (const Move& m : legal) is_legal_move |= pack_move(m.from, m.to) == row.moves[1];
            EXPECT_TRUE(is_legal_move) << j;
            for (uint16_t earlier : shown) EXPECT_NE(row.moves[1], earlier) << j;
            shown.push_back(row.moves[1]);
            if (j > 0) {
                EXPECT_LE(row.score, searcher.multipv_lines[first + j - 1].score) << j;
            }
        }
    }
}

// The same search from the same cleared tables counts the same nodes and says the same.
TEST_F(Think, SameSearchSameNodes) {
    const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    std::string first_line;
    uint32_t first_nodes = 0;
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        start_search_test(pos, fen);
        const std::string out = think_to_depth(pos, 3);
        if (run == 0) {
            first_line = bestmove_line(out);
            first_nodes = pos.nodes;
            EXPECT_GT(first_nodes, 0u);
        } else {
            EXPECT_EQ(bestmove_line(out), first_line);
            EXPECT_EQ(pos.nodes, first_nodes);
        }
    }
}

// ---------------------------------------------------------------------------------------
// searchmoves: only the listed root moves are searched
// ---------------------------------------------------------------------------------------

struct SearchMovesRun {
    const char* name;
    const char* fen;
    const char* go;  // the "go" line with its searchmoves
    int multipv, depth;
    std::vector<std::string> allowed;
    int last_depth;  // the depth of the last info line, 0 when not checked
};

// The first move of every "pv" in the output and the highest "multipv" number.
void pv_firsts(const std::string& out, std::vector<std::string>& firsts, int& lines) {
    static const std::regex pv_re(" pv (\\S+)"), multipv_re(" multipv (\\d+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), pv_re); it != std::sregex_iterator(); ++it)
        firsts.push_back((*it)[1]);
    lines = 1;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), multipv_re); it != std::sregex_iterator(); ++it)
        lines = std::max(lines, std::stoi((*it)[1]));
}

// The bestmove and the first move of every line shown are listed moves, even where a move
// outside the list mates; one listed move is played like a single legal move; MultiPV shows
// no more lines than moves were listed; a promotion keeps its piece. The list holds for one
// search only.
TEST_F(Think, SearchesOnlyTheListedMoves) {
    const SearchMovesRun runs[] = {
        {"TwoOfTwenty", start_fen, "go searchmoves a2a3 h2h3", 1, 3, {"a2a3", "h2h3"}, 0},
        {"MateOutsideTheList", "6k1/5ppp/8/8/8/8/8/4R1K1 w - - 0 1", "go searchmoves g1f1 g1h1", 1, 4,
         {"g1f1", "g1h1"}, 0},
        {"OneListedMoveStopsAfterIteration4", start_fen, "go searchmoves b1a3", 1, 12, {"b1a3"}, 6},
        {"MultiPvAboveTheList", start_fen, "go searchmoves g1f3 b1c3", 4, 3, {"g1f3", "b1c3"}, 0},
        {"UnderPromotion", "8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "go searchmoves e7e8n", 1, 12, {"e7e8n"}, 6},
    };
    for (const SearchMovesRun& r : runs) {
        SCOPED_TRACE(r.name);
        start_search_test(pos, r.fen);
        multipv_count = r.multipv;
        read_go_limits(r.go);
        pos.ply = 1;
        select_search_moves(pos);
        ASSERT_EQ(searcher.search_move_count, int(r.allowed.size()));
        const std::string out = think_to_depth(pos, r.depth);

        const std::string best = bestmove_line(out);
        ASSERT_EQ(best.rfind("bestmove ", 0), 0u) << out;
        const std::string move = best.substr(9, best.find(' ', 9) - 9);
        EXPECT_NE(std::find(r.allowed.begin(), r.allowed.end(), move), r.allowed.end()) << best;
        std::vector<std::string> firsts;
        int lines = 0;
        pv_firsts(out, firsts, lines);
        ASSERT_FALSE(firsts.empty()) << out;
        for (const std::string& f : firsts)
            EXPECT_NE(std::find(r.allowed.begin(), r.allowed.end(), f), r.allowed.end()) << f << " in\n" << out;
        EXPECT_LE(lines, int(r.allowed.size())) << out;
        EXPECT_EQ(searcher.legal_root_moves, int(r.allowed.size()));
        if (r.last_depth) {
            const std::vector<int> depths = info_depths(out);
            ASSERT_FALSE(depths.empty()) << out;
            EXPECT_EQ(depths.back(), r.last_depth) << out;
        }
        EXPECT_EQ(searcher.search_move_count, 0);  // the next search takes every move again
    }
}

// A root with more legal moves than MultiPV rows is searched for one line, and only that
// search: the user's MultiPV and the searches after it keep their lines. So does a weakened
// search, which searches more lines than asked and learns nothing, with the user's options
// and go limits as they were.
TEST_F(Think, MultiPvOfTheUserOutlivesTheSearchesThatNarrowIt) {
    const char* many_moves = "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1";
    multipv_count = 3;
    start_search_test(pos, many_moves);
    ASSERT_GT(int(legal_moves(pos, pos.side_to_move).size()), MAX_MULTIPV);
    std::vector<std::string> firsts;
    int lines = 0;
    pv_firsts(think_to_depth(pos, 2), firsts, lines);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(multipv_count, 3);

    start_search_test(pos, start_fen);
    pv_firsts(think_to_depth(pos, 5), firsts, lines);
    EXPECT_EQ(lines, 3);

    limit_strength = 1, strength_elo = 1400, learn_enabled = 1;
    start_search_test(pos, start_fen);
    think_to_depth(pos, 5);
    EXPECT_EQ(multipv_count, 3);
    EXPECT_EQ(multipv_exact, 1);
    EXPECT_EQ(learn_enabled, 1);
    EXPECT_EQ(searcher.node_limit, 0u);
    EXPECT_EQ(searcher.max_depth, 7);
    learn_enabled = 0;
}

// A weakened search searches more lines than the user asked for to choose its move from, but
// shows no more than asked: also in a position with a mate, which even its first
// iterations report.
TEST_F(Think, WeakenedSearchShowsNoMoreLinesThanAsked) {
    const struct {
        const char* fen;
        int elo, asked;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", STRENGTH_ELO_MIN, 3},
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", STRENGTH_ELO_MIN, 1},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 1300, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " at " + std::to_string(c.elo) + ", MultiPV " + std::to_string(c.asked));
        start_search_test(pos, c.fen);
        limit_strength = 1, strength_elo = c.elo, multipv_count = c.asked;
        const std::string out = think_to_depth(pos, 6);
        std::vector<std::string> firsts;
        int lines = 0;
        pv_firsts(out, firsts, lines);
        ASSERT_FALSE(firsts.empty()) << out;
        EXPECT_LE(lines, c.asked) << out;
        if (c.asked == 1) {
            EXPECT_EQ(out.find(" multipv "), std::string::npos) << out;
        }
    }
}

// The root list keeps the listed moves in their order and only them; an empty list keeps
// the whole list.
TEST_F(Think, KeepSearchMovesNarrowsTheRootList) {
    start_search_test(pos, start_fen);
    const int side = pos.side_to_move;
    generate_moves(pos, side);
    const int first = pos.ply_first_move[1], last = pos.ply_first_move[2] - 1;
    std::vector<std::string> generated;
    for (int i = first; i <= last; i++) generated.push_back(move_string(pos, pos.move_stack[i]));

    searcher.search_move_count = 0;
    EXPECT_EQ(keep_search_moves(pos, first, last), last);

    Move listed[3];
    ASSERT_TRUE(find_move(pos, side, "d2d4", listed[0]));
    ASSERT_TRUE(find_move(pos, side, "g1f3", listed[1]));
    ASSERT_TRUE(find_move(pos, side, "a2a4", listed[2]));
    for (int k = 0; k < 3; k++) searcher.search_moves[k] = listed[k];
    searcher.search_move_count = 3;
    generate_moves(pos, side);
    const int kept = keep_search_moves(pos, first, last);
    searcher.search_move_count = 0;
    ASSERT_EQ(kept, first + 2);
    std::vector<std::string> expected;
    for (const std::string& g : generated)
        if (g == "d2d4" || g == "g1f3" || g == "a2a4") expected.push_back(g);
    std::vector<std::string> got;
    for (int i = first; i <= kept; i++) got.push_back(move_string(pos, pos.move_stack[i]));
    EXPECT_EQ(got, expected);
}

}  // namespace

namespace {

// pick_best against its definition: the first of the highest scores goes to the front, the
// front move takes its place, and nothing else in or around the range moves. Lists of every
// length up to 13 at odd and even offsets, with ties, extremes and negative scores.
TEST(PickBest, FirstOfTheHighestScoresComesFirst) {
    Position pos;
    const std::vector<std::vector<int>> patterns = {
        {5},
        {-3, -3},
        {1, 9},
        {9, 1, 9},
        {0, 0, 0, 0},
        {-32768, -32768, -32767, -32768, -32768},
        {32767, 1, 2, 3, 32767, 5},
        {1, 2, 3, 4, 5, 6, 7},
        {7, 6, 5, 4, 3, 2, 1, 0},
        {-5, -1, -9, -1, -7, -1, -2, -1, -3},
        {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5},
        {3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 8, 8},
    };
    std::vector<std::vector<int>> lists = patterns;
    uint32_t seed = 12345;
    for (int len = 1; len <= 13; len++) {
        for (int k = 0; k < 40; k++) {
            std::vector<int> l;
            for (int j = 0; j < len; j++) {
                seed = seed * 1103515245u + 12345u;
                l.push_back(int((seed >> 16) % 7) - 3);  // few values: many ties
            }
            lists.push_back(l);
        }
    }
    for (const auto& scores : lists) {
        for (int first : {1000, 1001}) {
            const int last = first + int(scores.size()) - 1;
            for (int i = first - 2; i <= last + 2; i++)
                pos.move_stack[i] = Move{uint8_t(i & 63), uint8_t((i * 7) & 63), int16_t(32767), uint32_t(i)};
            for (size_t j = 0; j < scores.size(); j++) pos.move_stack[first + j].score = int16_t(scores[j]);
            std::vector<Move> before(&pos.move_stack[first - 2], &pos.move_stack[last + 3]);
            int top = 0;
            for (size_t j = 1; j < scores.size(); j++)
                if (scores[j] > scores[top]) top = int(j);

            pick_best(pos, first, last);
            std::vector<Move> expected = before;
            std::swap(expected[2], expected[2 + top]);
            for (size_t j = 0; j < expected.size(); j++) {
                const Move& got = pos.move_stack[first - 2 + j];
                ASSERT_TRUE(got.from == expected[j].from && got.to == expected[j].to &&
                            got.score == expected[j].score && got.flags == expected[j].flags)
                    << "list of " << scores.size() << " at " << first << ", slot " << j;
            }
        }
    }
}

// pick_next over whole lists against pick_best one move after the other: the same moves in
// the same places after every pick. Lists of every length up to 70 (past the 64 moves a tie
// mask covers) at odd and even offsets, with few distinct scores so that ties abound.
TEST(PickBest, PickNextFollowsPickBestOverAWholeList) {
    Position pos;
    uint32_t seed = 777;
    for (int len = 1; len <= 70; len++) {
        for (int k = 0; k < 12; k++) {
            const int values = 1 + k % 6;  // 1: every score the same
            for (int first : {2000, 2001}) {
                const int last = first + len - 1;
                std::vector<Move> list;
                for (int j = 0; j < len; j++) {
                    seed = seed * 1103515245u + 12345u;
                    const int score = int((seed >> 16) % values) * 100 - 32000;
                    list.push_back(Move{uint8_t(j & 63), uint8_t(j >> 6), int16_t(score), uint32_t(j)});
                }
                std::copy(list.begin(), list.end(), &pos.move_stack[first + 100]);  // the reference copy
                std::copy(list.begin(), list.end(), &pos.move_stack[first]);
                PickState pick;
                for (int i = 0; i < len; i++) {
                    pick_best(pos, first + 100 + i, last + 100);
                    pick_next(pos, pick, first + i, last);
                    for (int j = 0; j < len; j++) {
                        const Move& got = pos.move_stack[first + j];
                        const Move& want = pos.move_stack[first + 100 + j];
                        ASSERT_TRUE(got.from == want.from && got.to == want.to && got.score == want.score &&
                                    got.flags == want.flags)
                            << "list of " << len << " at " << first << ", pick " << i << ", slot " << j;
                    }
                }
            }
        }
    }
}

}  // namespace
