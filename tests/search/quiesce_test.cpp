// SPDX-License-Identifier: GPL-3.0-or-later
// The quiescence search on small positions whose result can be worked out by hand. With
// Knowledge none the static score is the material balance (pawn 100, knight and bishop
// 330, rook 490, queen 1000), so every expected score below is a sum of piece values.
#include <gtest/gtest.h>

#include "search/search.h"
#include "shell/shell.h"
#include "support/search_state.h"

namespace {

constexpr int INF = INFINITE_SCORE;
constexpr int QPLY = 2;  // the ply of the quiescence node under test

class Quiesce : public ::testing::Test {
protected:
    Position pos;  // the position the test sets up and searches
    void SetUp() override { engine_flags = KNOWLEDGE_NONE_FLAG; }
    void set(const char* fen) {
        start_search_test(pos, fen);
        pos.ply = QPLY;
        searcher.seldepth = QPLY;
    }
    // Runs the node for the side to move; moves_made receives the moves it made.
    int run(int alpha, int beta, int qdepth = 0, uint32_t* moves_made = nullptr) {
        const uint32_t before = pos.nodes;
        const int score = quiesce(pos, pos.side_to_move, qdepth, alpha, beta);
        EXPECT_EQ(pos.ply, QPLY);
        if (moves_made) *moves_made = pos.nodes - before;
        return score;
    }
    HashEntry& entry() { return *tt_entry(pos, pos.side_to_move); }
    SearchSettingsGuard settings_;
};

struct QuiesceCase {
    const char* name;
    const char* fen;
    int alpha, beta;
    int expected;
    uint32_t moves_made;  // ANY_COUNT: not compared
};

constexpr uint32_t ANY_COUNT = 0xFFFFFFFFu;

const QuiesceCase quiesce_cases[] = {
    // Stand pat: 490 - 100 is already above beta; the capture on a2 is not even tried
    {"StandPatAboveBeta", "4k3/8/8/8/8/8/p7/R3K3 w - - 0 1", -100, 100, 390, 0},
    {"StandPatAtBeta", "4k3/8/8/8/8/8/p7/R3K3 w - - 0 1", -100, 390, 390, 0},
    // The queen takes the loose rook: 1000 - 0
    {"WinsALoosePiece", "4k3/8/8/3r4/8/8/8/3QK3 w - - 0 1", -INF, INF, 1000, 1},
    // Pawn-attack filter: the queen may not take a pawn that a pawn guards (1000 > 100 + 100)
    {"QueenNeverTakesAGuardedPawn", "4k3/2p5/3p4/8/8/8/8/3QK3 w - - 0 1", -INF, INF, 800, 0},
    // but a knight takes a guarded rook (330 <= 490 + 100) and is taken back: 0 - 100
    {"KnightTakesAGuardedRook", "7k/2p5/3r4/8/4N3/8/8/4K3 w - - 0 1", -INF, INF, -100, 2},
    // Delta pruning with a queen and a rook on the board: margin 50. Taking the pawn can
    // reach 1390 + 100 + 50 = 1540 at most.
    {"DeltaPrunedBelowAlpha", "4k3/8/8/8/8/8/p7/R2QK3 w - - 0 1", 1541, 1600, 1390, 0},
    {"DeltaMarginReachesAlpha", "4k3/8/8/8/8/8/p7/R2QK3 w - - 0 1", 1540, 1600, 1490, 1},
    // Rook against bishop: 820 of pieces, so the margin is 700: 60 + 100 + 700 = 860
    {"WideMarginPruned", "4kb2/8/8/8/8/8/p7/R3K3 w - - 0 1", 861, 900, 60, 0},
    {"WideMarginSearched", "4kb2/8/8/8/8/8/p7/R3K3 w - - 0 1", 860, 900, 160, 1},
    // En passant counts as a capture of nothing: 1490 + 0 + 50
    {"EnPassantPruned", "4k3/8/8/3pP3/8/8/8/QR2K3 w - d6 0 1", 1541, 1700, 1490, 0},
    {"EnPassantSearched", "4k3/8/8/3pP3/8/8/8/QR2K3 w - d6 0 1", 1540, 1700, 1590, 1},
    // In check there is no stand pat (1000 - 330): every escape loses the queen to the fork
    {"InCheckNoStandPat", "6k1/8/8/8/8/8/5n2/3Q3K w - - 0 1", -INF, INF, -330, ANY_COUNT},
    // Mated: every generated move is illegal
    {"InCheckMated", "6k1/8/8/8/8/8/5PPP/3r2K1 w - - 0 1", -INF, INF, QPLY - MATE, 8},
};

TEST_F(Quiesce, WorkedOutByHand) {
    for (const QuiesceCase& c : quiesce_cases) {
        SCOPED_TRACE(c.name);
        set(c.fen);
        uint32_t made = 0;
        EXPECT_EQ(run(c.alpha, c.beta, 0, &made), c.expected);
        if (c.moves_made != ANY_COUNT) {
            EXPECT_EQ(made, c.moves_made);
        }
    }
}

// A node stores only when a move raised alpha above the stand-pat score: a lower bound at
// depth -qdepth with the move.
TEST_F(Quiesce, StoresALowerBoundWhenAMoveRaisedAlpha) {
    const struct {
        const char* name;
        const char* fen;
        int alpha, beta, qdepth;
        bool stored;
        int score;
        const char* move;
    } cases[] = {
        {"RaisedAlpha", "4k3/8/8/3r4/8/8/8/3QK3 w - - 0 1", -INF, INF, 2, true, 1000, "d1d5"},
        {"CutOff", "4k3/8/8/3r4/8/8/8/3QK3 w - - 0 1", -INF, 700, 0, true, 1000, "d1d5"},
        {"BelowAlpha", "4k3/8/8/8/8/8/p7/R2QK3 w - - 0 1", 1540, 1600, 1, false, 0, nullptr},
        {"StandPatOnly", "4k3/2p5/3p4/8/8/8/8/3QK3 w - - 0 1", -INF, INF, 0, false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.fen);
        run(c.alpha, c.beta, c.qdepth);
        const HashEntry& e = entry();
        if (!c.stored) {
            EXPECT_EQ(e.depth, TT_EMPTY_DEPTH);
            continue;
        }
        EXPECT_EQ(e.check, pos.key_check);
        EXPECT_EQ(e.flags, BOUND_LOWER);
        EXPECT_EQ(e.depth, -c.qdepth);
        EXPECT_EQ(e.score, c.score);
        const int from = (c.move[0] - 'a') + 8 * (c.move[1] - '1'), to = (c.move[2] - 'a') + 8 * (c.move[3] - '1');
        EXPECT_EQ(e.move, pack_move(from, to));
    }
}

// The tables are probed without a depth test; a bound that does not decide the window
// only gives the hash move.
TEST_F(Quiesce, TranspositionEntriesOfAnyDepth) {
    const struct {
        const char* name;
        uint8_t bound;
        int stored, depth;
        int alpha, beta;
        int expected;
        bool probed_move;
    } cases[] = {
        {"ExactDeep", BOUND_EXACT, 123, 9, -INF, INF, 123, false},
        {"ExactFromQuiescence", BOUND_EXACT, 123, -5, -INF, INF, 123, false},
        {"MateIsRelativeToTheNode", BOUND_EXACT, 9010, 3, -INF, INF, 9010 - QPLY, false},
        {"LowerBoundAtBeta", BOUND_LOWER, 2000, 1, -50, 2000, 2000, false},
        {"LowerBoundBelowBeta", BOUND_LOWER, 1999, 1, -50, 2000, 1000, true},
        {"UpperBoundAtAlpha", BOUND_UPPER, -50, 1, -50, 2000, -50, false},
        {"UpperBoundAboveAlpha", BOUND_UPPER, -49, 1, -50, 2000, 1000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set("4k3/8/8/3r4/8/8/8/3QK3 w - - 0 1");  // 510 standing pat, 1000 after the capture
        HashEntry& e = entry();
        e.check = pos.key_check, e.move = pack_move(3, 35), e.score = int16_t(c.stored), e.flags = c.bound;
        e.depth = int8_t(c.depth), tt_set_age(&e, tt_search_age());
        uint32_t made = 0;
        EXPECT_EQ(run(c.alpha, c.beta, 0, &made), c.expected);
        EXPECT_EQ(made, c.probed_move ? 1u : 0u);
    }
}

// Checks mode (the opponent was in check one ply up, the side has its queen and more):
// quiet checking moves are searched too, and here they mate.
TEST_F(Quiesce, ChecksModeFindsAQuietMate) {
    const struct {
        const char* name;
        uint16_t flags_above;
        int extension_limit;
        int expected;
    } cases[] = {
        {"OpponentWasInCheck", PLY_IN_CHECK, 6, MATE - (QPLY + 1)},
        {"NoCheckAbove", 0, 6, 1490},
        {"AtTheExtensionLimit", PLY_IN_CHECK, QPLY, 1490},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set("6k1/5ppp/8/8/8/8/5PPP/2Q1R1K1 w - - 0 1");
        searcher.ply_flags[QPLY - 1] = c.flags_above;
        searcher.extension_limit = int8_t(c.extension_limit);
        EXPECT_EQ(run(-INF, INF), c.expected);
    }
}

// The deepest ply answers beta at once, whatever the deepest ply reached so far says.
TEST_F(Quiesce, MaxPlyReturnsBeta) {
    for (int deepest : {0, 30, MAX_PLY, 60}) {
        SCOPED_TRACE(deepest);
        set("4k3/8/8/3r4/8/8/8/3QK3 w - - 0 1");
        pos.ply = MAX_PLY;
        searcher.seldepth = int8_t(deepest);
        const uint32_t before = pos.nodes;
        EXPECT_EQ(quiesce(pos, WHITE, 3, -40, 77), 77);
        EXPECT_EQ(pos.nodes, before);
        EXPECT_EQ(pos.ply, MAX_PLY);
    }
}

}  // namespace
