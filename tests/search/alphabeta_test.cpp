// SPDX-License-Identifier: GPL-3.0-or-later
// The alpha-beta search's own exits, on positions where the answer does not depend on how
// deep or how cleverly it searches: draws by repetition and by the fifty-move rule with the
// contempt sign, the mate-distance cut, stalemate and checkmate inside the tree, a mate in
// one; and which refutations teach the killers and the history.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "search/search.h"
#include "shell/shell.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"
#include "support/king_tour.h"
#include "support/search_state.h"

namespace {

constexpr int INF = INFINITE_SCORE;
constexpr int NODE_PLY = 2;

class AlphaBeta : public ::testing::Test {
protected:
    Position pos;  // the position the test sets up and searches
    // Sets the position and plays the moves, as a "position ... moves" command would.
    void set(const char* fen, const std::vector<std::string>& moves = {}) {
        start_search_test(pos, fen);
        int side = pos.side_to_move;
        for (const std::string& text : moves) {
            Move m;
            ASSERT_TRUE(find_move(pos, side, text, m)) << text;
            make_move(pos, side, &m);
            side ^= 1;
        }
        pos.side_to_move = uint8_t(side);
        prepare_evaluation(pos);
        pos.ply = 1;
        std::memset(pos.ply_first_move, 0, sizeof pos.ply_first_move);
    }
    // Searches the node for the side to move at ply 2; moves_made receives the moves made.
    int run(int depth, int alpha, int beta, uint32_t* moves_made = nullptr) {
        pos.ply = NODE_PLY;
        const uint32_t before = pos.nodes;
        const int score = search(pos, pos.side_to_move, depth, alpha, beta, 0, 0);
        EXPECT_EQ(pos.ply, NODE_PLY);
        if (moves_made) *moves_made = pos.nodes - before;
        return score;
    }
    // The node ends with `expected` before making a single move, or, for SEARCHES, makes moves.
    void expect_outcome(int depth, int alpha, int beta, int expected) {
        uint32_t made = 0;
        const int score = run(depth, alpha, beta, &made);
        if (expected == SEARCHES) {
            EXPECT_GT(made, 0u);
            return;
        }
        EXPECT_EQ(score, expected);
        EXPECT_EQ(made, 0u);
    }
    static constexpr int SEARCHES = NO_SCORE;
    SearchSettingsGuard settings_;
};

const char* const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A position seen once before in the game (4, 6, ... half-moves back) is a draw inside the
// tree, worth +contempt to the engine and -contempt to its opponent.
TEST_F(AlphaBeta, RepetitionIsADrawWithTheContemptSign) {
    const struct {
        const char* name;
        const char* fen;
        std::vector<std::string> moves;
        int engine;
        int expected;
    } cases[] = {
        {"EngineToMove", start_fen, {"g1f3", "g8f6", "f3g1", "f6g8"}, WHITE, 25},
        {"OpponentToMove", start_fen, {"g1f3", "g8f6", "f3g1", "f6g8"}, BLACK, -25},
        {"SinceTheLastPawnMove", start_fen, {"e2e4", "g8f6", "g1f3", "f6g8", "f3g1"}, BLACK, 25},
        // Both kings walk a triangle: the position came last 6 half-moves back
        {"SixHalfMovesBack", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", {"e1d1", "e8d8", "d1d2", "d8d7", "d2e1", "d7e8"}, WHITE,
         25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.fen, c.moves);
        contempt = 25;
        ev.engine_color = uint8_t(c.engine);
        expect_outcome(3, -INF, INF, c.expected);
    }
}

// The same knight dance after a pawn move: the positions before it cannot come back.
TEST_F(AlphaBeta, NoRepetitionAcrossAPawnMove) {
    set(start_fen, {"g1f3", "g8f6", "f3g1", "f6g8", "e2e4"});
    contempt = 25;
    expect_outcome(2, -INF, INF, SEARCHES);
}

TEST_F(AlphaBeta, FiftyMoveRuleIsADraw) {
    const struct {
        int half_moves;
        int expected;
    } cases[] = {{100, 30}, {99, SEARCHES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.half_moves);
        set(KING_TOUR_FEN, king_tour(c.half_moves));
        contempt = 30;
        ev.engine_color = pos.side_to_move;
        expect_outcome(2, -INF, INF, c.expected);
    }
}

// With alpha at 9999 - ply or above no move can raise it: the node answers its material
// balance before generating anything.
TEST_F(AlphaBeta, MateDistanceCut) {
    const struct {
        int alpha;
        int expected;
    } cases[] = {{INF - NODE_PLY, 525}, {9998, 525}, {INF - NODE_PLY - 1, SEARCHES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        set("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
        expect_outcome(3, c.alpha, INF, c.expected);
    }
}

TEST_F(AlphaBeta, StalemateIsADrawAndStoresNothing) {
    for (int depth : {1, 3}) {
        SCOPED_TRACE(depth);
        set("k7/8/1Q6/8/8/8/8/7K b - - 0 1");
        contempt = 25;
        ev.engine_color = WHITE;
        EXPECT_EQ(run(depth, -INF, INF), -25);
        EXPECT_EQ(tt_entry(pos, BLACK)->depth, TT_EMPTY_DEPTH);
    }
}

TEST_F(AlphaBeta, CheckmatedNodeScoresMatedAtItsPly) {
    for (int depth : {0, 1, 4}) {
        SCOPED_TRACE(depth);
        set("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1");
        EXPECT_EQ(run(depth, -INF, INF), NODE_PLY - MATE);
    }
}

TEST_F(AlphaBeta, FindsAMateInOne) {
    for (int depth : {1, 2, 3}) {
        SCOPED_TRACE(depth);
        set("6k1/5ppp/8/8/8/8/8/4R1K1 w - - 0 1");
        EXPECT_EQ(run(depth, -INF, INF), MATE - (NODE_PLY + 1));
        // The refutation is stored with its move
        EXPECT_EQ(tt_entry(pos, WHITE)->check, pos.key_check);
        EXPECT_EQ(tt_entry(pos, WHITE)->move, pack_move(4, 60));
    }
}

// ---------------------------------------------------------------------------------------
// Killers and history
// ---------------------------------------------------------------------------------------

TEST(KillersAndHistory, UpdateRules) {
    Position pos;
    init_engine_tables(pos);
    reset_killers_and_history();
    pos.ply = 3;
    const uint16_t a = pack_move(12, 28), b = pack_move(6, 21);

    update_killers_and_history(pos, WHITE, 12, 28, 10);
    EXPECT_EQ(ordering.killer1[3], a);
    EXPECT_EQ(ordering.killer2[3], 0);
    EXPECT_EQ(ordering.history[WHITE][a], -32000 + 100);
    EXPECT_EQ(ordering.history[BLACK][a], -32000);

    update_killers_and_history(pos, WHITE, 6, 21, 3);
    EXPECT_EQ(ordering.killer1[3], b);
    EXPECT_EQ(ordering.killer2[3], a);
    EXPECT_EQ(ordering.history[WHITE][b], -32000 + 9);

    // The same move again leaves killer2 alone
    update_killers_and_history(pos, WHITE, 6, 21, 3);
    EXPECT_EQ(ordering.killer1[3], b);
    EXPECT_EQ(ordering.killer2[3], a);
    EXPECT_EQ(ordering.history[WHITE][b], -32000 + 18);
    EXPECT_EQ(ordering.killer1[2], 0);
    EXPECT_EQ(ordering.killer1[4], 0);

    // History grows only while below -2048
    const struct {
        int16_t before;
        int depth;
        int16_t after;
    } cases[] = {{-2049, 10, -1949}, {-2048, 10, -2048}, {-100, 5, -100}, {-32000, 1, -31999}};
    for (const auto& c : cases) {
        ordering.history[BLACK][a] = c.before;
        update_killers_and_history(pos, BLACK, 12, 28, c.depth);
        EXPECT_EQ(ordering.history[BLACK][a], c.after) << c.before;
    }
    reset_killers_and_history();
    pos.ply = 1;
}

// Only quiet refutations teach: a capture that fails high changes neither table, a quiet
// move or a promotion does.
TEST_F(AlphaBeta, RefutationsThatUpdateKillersAndHistory) {
    const struct {
        const char* name;
        const char* fen;
        const char* refutation;
        int alpha, beta;
        bool learns;
    } cases[] = {
        {"CaptureFailsHigh", "4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1", "d1d5", -100, 0, false},
        {"QuietMateFailsHigh", "6k1/5ppp/8/8/8/8/8/4R1K1 w - - 0 1", "e1e8", -100, 9000, true},
        {"PromotionFailsHigh", "7k/P7/8/8/8/8/8/K7 w - - 0 1", "a7a8", -100, 500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine_flags = KNOWLEDGE_NONE_FLAG;
        set(c.fen);
        const uint16_t m = pack_move(square_of(c.refutation), square_of(c.refutation + 2));
        EXPECT_GE(run(1, c.alpha, c.beta), c.beta);
        EXPECT_EQ(tt_entry(pos, WHITE)->move, m);
        EXPECT_EQ(ordering.killer1[NODE_PLY] == m, c.learns);
        EXPECT_EQ(ordering.history[WHITE][m] > -32000, c.learns);
    }
}

}  // namespace
