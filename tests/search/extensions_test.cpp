// SPDX-License-Identifier: GPL-3.0-or-later
// The rules that search a forcing line one ply deeper. A line runner plays moves from a
// position with the bookkeeping the search does at every node (check extension, check
// counts, recapture squares, the entry rules), then the rule under test meets the last node.
// The move-loop re-searches are watched through the search's own counters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "eval/eval.h"
#include "search/search.h"
#include "shell/shell.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"
#include "support/search_state.h"

namespace {

// Plays a line from a FEN as the search would reach its nodes.
class LineRunner {
public:
    Position pos;  // the position the line is played on
    // Sets up the root as think does; the iteration and the Extensions option give the
    // extension limit.
    explicit LineRunner(const std::string& fen, int iteration = 6, int extensions_option = 0) {
        EXPECT_EQ(set_position(pos, fen), 1) << fen;
        for (int p = 0; p < PLY_TABLE_SIZE; p++) {
            searcher.recapture_square[p] = 0xFF;
            searcher.ply_flags[p] = 0, searcher.extension_count[p] = 0, searcher.null_count[p] = 0, searcher.check_count[p] = 0;
            searcher.recapture_extended[p] = 0, ev.ply_material[p] = 0;
        }
        reset_killers_and_history();
        prepare_evaluation(pos);
        ev.engine_color = pos.side_to_move;
        ev.iteration_depth = int8_t(iteration);
        extensions = int8_t(extensions_option);
        searcher.extension_limit = int8_t(iteration + 4 + extensions_option);
        searcher.expected_score[0] = searcher.expected_score[1] = -75;
        side = pos.side_to_move;
        pos.ply = 1;
        pos.last_to_square = NO_SQUARE;
        if (square_attacked(pos, pos.piece_list[side][0], side ^ 1)) searcher.ply_flags[1] = PLY_IN_CHECK, searcher.check_count[1] = 1;
    }
    ~LineRunner() {
        extensions = 0;
        ev.iteration_depth = 0;
    }

    // Plays the moves (coordinate texts); every node reached runs its entry steps.
    void play(const std::vector<std::string>& moves) {
        for (const std::string& text : moves) {
            Move m;
            ASSERT_TRUE(find_move(pos, side, text, m)) << text;
            searcher.recapture_square[pos.ply] = uint8_t((m.flags & MOVE_CAPTURE) ? m.to + 1 : 0);
            make_move(pos, side, &m);
            ASSERT_FALSE(square_attacked(pos, pos.piece_list[side][0], side ^ 1)) << text << " is illegal";
            pos.ply++;
            side ^= 1;
            SearchNode n = enter(6, -INFINITE_SCORE, INFINITE_SCORE);
            entry_extensions(pos, n);
        }
    }

    // The entry steps before the extension rules: per-ply resets, check extension,
    // check count, material; returns the node.
    SearchNode enter(int depth, int alpha, int beta) {
        SearchNode n{side, depth, alpha, beta, 0, 0, false, false, false, 11000, alpha, 0, 0};
        searcher.extension_count[pos.ply] = 0;
        searcher.recapture_extended[pos.ply] = 0;
        searcher.ply_flags[pos.ply] = 0;
        searcher.check_count[pos.ply] = searcher.check_count[pos.ply - 2];
        if (square_attacked(pos, pos.piece_list[side][0], side ^ 1)) {
            n.in_check = true;
            searcher.ply_flags[pos.ply] |= PLY_IN_CHECK;
            n.depth++;
            searcher.extension_count[pos.ply]++;
            searcher.check_count[pos.ply]++;
        }
        ev.ply_material[pos.ply] = int16_t(pos.material[side] - pos.material[side ^ 1]);
        return n;
    }

    int side = WHITE;
};

// One entry rule: a line, and what the node at its end should do.
struct EntryCase {
    const char* name;
    const char* fen;
    std::vector<std::string> line;
    int iteration, extensions_option;
    int alpha;
    bool extends;  // beyond the check extension
    bool marked;   // a recapture-type extension
};

const EntryCase entry_cases[] = {
    {"even knight exchange on one square", "4k3/8/5n2/3n4/8/2N5/8/4K3 w - - 0 1", {"c3d5", "f6d5"}, 6, 0, 0, true, true},
    {"bishop won back for a knight elsewhere", "r3k3/8/2n5/1B6/6b1/5N2/8/4K3 w - - 0 1", {"b5c6", "g4f3"}, 6, 0, 0, true, true},
    {"sacrifice: bishop for a pawn, no queen", "r3k3/5p2/8/8/2B5/8/8/4K3 w - - 0 1", {"c4f7", "e8f7"}, 6, 0, 0, true, true},
    {"queen side recaptures next to a king on c1", "1n1qkr1b/8/8/8/8/Q7/4N3/R1K2R2 b - - 0 1", {"h8a1", "a3a1"}, 6, 0,
     0, true, true},
    {"the same on the fixed corner (king on g1)", "1n1qkr1b/8/8/8/8/Q7/4N3/R4RK1 b - - 0 1", {"h8a1", "a3a1"}, 6, 0, 0,
     false, false},
    {"last piece taken into a pawn ending", "8/8/4k3/4R3/8/8/4P3/4K3 b - - 0 1", {"e6e5"}, 6, 0, 0, true, false},
    {"queen comes within two of the king", "4k3/8/8/3q4/8/8/8/K7 b - - 0 1", {"d5b3"}, 6, 0, 0, true, false},
    {"queen approach onto a defended square", "4k3/8/8/3q4/8/8/P7/K7 b - - 0 1", {"d5b3"}, 6, 0, 0, false, false},
    {"queen approach beyond the extension limit", "4k3/8/8/3q4/8/8/8/K7 b - - 0 1", {"d5b3"}, 2, -4, 0, false, false},
    {"pawn reaches the seventh rank", "4k3/p7/4P3/8/8/8/8/4K3 w - - 0 1", {"e6e7"}, 6, 0, 0, true, false},
    {"pawn on the sixth with a pawn in front", "4k3/4p3/8/4P3/8/8/8/4K3 w - - 0 1", {"e5e6"}, 6, 0, 0, false, false},
    {"deep even recapture beyond the limit", "4k3/8/5n2/3n4/8/2N5/8/4K3 w - - 0 1", {"c3d5", "f6d5"}, 2, -4, 0, true,
     true},
    {"undefended blocker of a check", "4k3/pp6/5n2/8/8/8/8/R5K1 w - - 0 1", {"a1e1", "f6e4"}, 6, 0, 0, true, false},
    {"blocker defended by a pawn", "4k3/pp6/5n2/3p4/8/8/8/R5K1 w - - 0 1", {"a1e1", "f6e4"}, 6, 0, 0, false, false},
};

TEST(ExtensionRules, EntryRulesExtendTheNodeAtTheEndOfTheLine) {
    for (const EntryCase& c : entry_cases) {
        SCOPED_TRACE(c.name);
        LineRunner line(c.fen, c.iteration, c.extensions_option);
        line.play(std::vector<std::string>(c.line.begin(), c.line.end() - 1));
        // The last move is played by hand so that the node can be examined.
        Move m;
        ASSERT_TRUE(find_move(line.pos, line.side, c.line.back(), m));
        searcher.recapture_square[line.pos.ply] = uint8_t((m.flags & MOVE_CAPTURE) ? m.to + 1 : 0);
        make_move(line.pos, line.side, &m);
        line.pos.ply++;
        line.side ^= 1;
        SearchNode n = line.enter(5, c.alpha, INFINITE_SCORE);
        const int before = n.depth;
        EXPECT_FALSE(entry_extensions(line.pos, n));
        EXPECT_EQ(n.depth > before, c.extends);
        EXPECT_EQ(searcher.recapture_extended[line.pos.ply] != 0, c.marked);
    }
}

TEST(ExtensionRules, AnEarlierRecaptureExtensionBlocksTheEvenExchangeVariant) {
    LineRunner line("4k3/8/5n2/3n4/8/2N5/8/4K3 w - - 0 1");
    line.play({"c3d5"});
    searcher.recapture_extended[line.pos.ply] = 1;  // the previous node was itself extended as a recapture
    Move m;
    ASSERT_TRUE(find_move(line.pos, line.side, "f6d5", m));
    searcher.recapture_square[line.pos.ply] = uint8_t(m.to + 1);
    make_move(line.pos, line.side, &m);
    line.pos.ply++;
    line.side ^= 1;
    SearchNode n = line.enter(5, 0, INFINITE_SCORE);
    entry_extensions(line.pos, n);
    EXPECT_EQ(n.depth, 5);
}

// A queen checking from d8 and h4 while the king walks between g8 and h7.
std::vector<std::string> queen_checks(int checks) {
    std::vector<std::string> line;
    for (int i = 0; i < checks; i++) {
        line.push_back(i % 2 == 0 ? "h4d8" : "d8h4");
        line.push_back(i % 2 == 0 ? "g8h7" : "h7g8");
    }
    return line;
}

struct PerpetualCase {
    const char* name;
    const char* fen;
    int checks;
    int alpha;
    bool draw;
};

const PerpetualCase perpetual_cases[] = {
    {"seven checks by queen and knight", "6k1/5pp1/qr6/8/7Q/N7/8/2K5 w - - 0 1", 7, 0, true},
    {"six checks are not enough", "6k1/5pp1/qr6/8/7Q/N7/8/2K5 w - - 0 1", 6, 0, false},
    {"a side that expects to win plays on", "6k1/5pp1/qr6/8/7Q/N7/8/2K5 w - - 0 1", 7, 1, false},
    {"a lone queen needs ten checks", "6k1/5pp1/qr6/8/7Q/8/8/2K5 w - - 0 1", 7, 0, false},
    {"ten checks of a lone queen", "6k1/5pp1/qr6/8/7Q/8/8/2K5 w - - 0 1", 10, 0, true},
};

TEST(ExtensionRules, PerpetualCheckEndsTheNodeAsADraw) {
    for (const PerpetualCase& c : perpetual_cases) {
        SCOPED_TRACE(c.name);
        LineRunner line(c.fen, 20);
        line.play(queen_checks(c.checks));
        SearchNode n = line.enter(3, c.alpha, INFINITE_SCORE);
        EXPECT_EQ(entry_extensions(line.pos, n), c.draw);
    }
}

// At depth 0, just after the side gave check and the opponent stepped out of it, the node
// searches one more ply instead of quiescing, unless alpha is above 0 or the opponent took
// the checking piece.
TEST(ExtensionRules, CheckAtTheHorizonSearchesOneMorePly) {
    struct Case {
        const char* name;
        const char* fen;
        std::vector<std::string> line;
        int alpha;
        bool extends;
    } cases[] = {
        {"the king steps aside", "6k1/5pp1/qr6/8/7Q/N7/8/2K5 w - - 0 1", {"h4d8", "g8h7"}, 0, true},
        {"alpha above 0", "6k1/5pp1/qr6/8/7Q/N7/8/2K5 w - - 0 1", {"h4d8", "g8h7"}, 1, false},
        {"the king takes the checking rook", "4k3/5ppp/8/8/8/8/q4PPP/3R2K1 w - - 0 1", {"d1d8", "e8d8"}, 0, false},
        {"the king steps away from the rook", "4k3/5ppp/8/8/8/8/q4PPP/3R2K1 w - - 0 1", {"d1d8", "e8e7"}, 0, true},
        // The first move from a set-up position: the record before it was never written
        {"a set-up root in check, the king steps aside", "4k3/pp4pp/8/8/1b6/8/PP3PPP/R3K2R w KQ - 0 1", {"e1e2"},
         0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineRunner line(c.fen);
        line.play(c.line);
        SearchNode n = line.enter(0, c.alpha, 100);
        entry_extensions(line.pos, n);
        EXPECT_EQ(n.depth, c.extends ? 1 : 0);
    }
}

TEST(ExtensionRules, SingleReplyToCheckExtendsUnlessFarBehind) {
    struct Case {
        const char* fen;
        bool extends;
    } cases[] = {
        {"6k1/5pp1/qr6/8/7Q/N7/8/2K5 w - - 0 1", true},   // black is ahead in material
        {"6k1/5pp1/8/8/7Q/N7/8/2K5 w - - 0 1", false},    // black is a queen and a knight down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        LineRunner line(c.fen);
        line.play({"h4d8"});
        SearchNode n = line.enter(4, -INFINITE_SCORE, INFINITE_SCORE);
        ASSERT_TRUE(n.in_check);
        const std::vector<Move> replies = legal_moves(line.pos, line.side);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(single_reply_extends(line.pos, replies[0]), c.extends);
    }
}

// A move whose score raised alpha is searched again one ply deeper. The threat re-search
// counts the move's node once more; the singular one does not. The fixture puts the replies
// at the ply limit, where every child search returns at once and counts nothing, so the
// node counter shows the re-search's own count alone.
TEST(ExtensionRules, OnlyTheThreatReSearchCountsANode) {
    Position pos;
    struct Case {
        const char* name;
        int null_score;  // NO_SCORE: a mate threat is known; 12000: no threat checks here
        uint32_t counted;
        bool singular;
    } cases[] = {
        {"threat re-search after a known mate threat", NO_SCORE, 1, false},
        {"singular re-search", 12000, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchSettingsGuard settings;
        start_search_test(pos, "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4");
        pos.ply = 2;
        searcher.max_ply = 3;
        searcher.extension_limit = 10;
        const int side = pos.side_to_move;
        generate_moves(pos, side);
        SearchNode n{side,
                     6,
                     0,
                     100,
                     0,
                     0,
                     false,
                     false,
                     false,
                     c.null_score,
                     0,
                     pos.ply_first_move[pos.ply],
                     pos.ply_first_move[pos.ply + 1] - 1};
        ASSERT_GT(n.last, n.first);
        std::memset(&searcher.search_stats, 0, sizeof searcher.search_stats);
        pos.nodes = 0;
        move_loop_extensions(pos, n, &pos.move_stack[n.first], 50);
        EXPECT_EQ(searcher.search_stats.singular_extensions, c.singular ? 1u : 0u);
        EXPECT_EQ(searcher.search_stats.threat_researches, c.singular ? 0u : 1u);
        EXPECT_EQ(pos.nodes, c.counted);
        searcher.max_ply = MAX_PLY;
        pos.ply = 1;
    }
}

// Runs "go depth" on a position with cleared tables and returns the search counters.
SearchStats search_counters(Position& pos, const std::string& fen, int depth) {
    EXPECT_EQ(set_position(pos, fen), 1);
    tt_clear();
    clear_score_table();
    std::memset(&searcher.search_stats, 0, sizeof searcher.search_stats);
    searcher.go_mode = GO_DEPTH, searcher.timed_search = 0, searcher.max_depth = int8_t(depth + 2), searcher.node_limit = 0, searcher.pondering = 0;
    searcher.input_blocked = 1;
    pos.ply = 1;
    testing::internal::CaptureStdout();
    think(pos, pos.side_to_move);
    testing::internal::GetCapturedStdout();
    searcher.input_blocked = 0;
    searcher.stop_search = searcher.stop_requested = 0;  // a finished search leaves its stop behind
    return searcher.search_stats;
}

const char* const middlegame = "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9";

TEST(ExtensionRules, ForwardPruningMaxSwitchesTheSingularTestOff) {
    Position pos;
    const SearchStats normal = search_counters(pos, middlegame, 6);
    EXPECT_GT(normal.singular_tests, 0u);
    forward_pruning = 2;
    const SearchStats max = search_counters(pos, middlegame, 6);
    forward_pruning = 0;
    EXPECT_EQ(max.singular_tests, 0u);
    EXPECT_EQ(max.singular_extensions, 0u);
}

TEST(ExtensionRules, ThreatChecksRunAndFindThreats) {
    Position pos;
    const SearchStats s = search_counters(pos, middlegame, 4);
    EXPECT_GT(s.threat_checks, 0u);
    EXPECT_GT(s.threat_researches, 0u);
}

TEST(ExtensionRules, SearchWithExtensionsIsDeterministic) {
    Position pos;
    const SearchStats a = search_counters(pos, middlegame, 3);
    const uint32_t nodes_a = pos.nodes;
    const SearchStats b = search_counters(pos, middlegame, 3);
    EXPECT_EQ(pos.nodes, nodes_a);
    EXPECT_EQ(a.threat_checks, b.threat_checks);
    EXPECT_EQ(a.singular_tests, b.singular_tests);
    EXPECT_EQ(a.entry_extensions, b.entry_extensions);
}

}  // namespace
