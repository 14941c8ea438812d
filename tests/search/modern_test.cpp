// SPDX-License-Identifier: GPL-3.0-or-later
// The modern search's own parts: the static exchange evaluation behind its pruning and
// ordering, which search Search_Mode and UCI_LimitStrength choose, and a node search that
// ends where the position decides (mate, stalemate, a mate in one).
#include <gtest/gtest.h>

#include <string>

#include "search/search.h"
#include "shell/shell.h"
#include "support/board_helpers.h"
#include "support/search_state.h"

namespace {

// Each exchange is written as the capture and the gain it leads to with best play: the
// test asks for the gain and for one centipawn more.
TEST(ModernSee, ExchangeGains) {
    const struct {
        const char* name;
        const char* fen;
        const char* move;
        int gain;
    } cases[] = {
        {"UndefendedPawn", "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 100},
        {"PawnForPawn", "4k3/8/2p5/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 0},
        {"QueenForPawn", "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 100 - 950},
        {"KnightForPawn", "4k3/8/4p3/3p4/8/2N5/8/4K3 w - - 0 1", "c3d5", 100 - 320},
        // the bishop behind the pawn joins once the pawn has gone
        {"BishopBehindThePawn", "4k3/8/2p5/3p4/4P3/5B2/8/4K3 w - - 0 1", "e4d5", 100},
        // rook behind rook: the king takes last, as nothing defends the square any more
        {"DoubledRooksAndTheKing", "3rk3/3r4/8/8/8/8/3R4/3RK3 w - - 0 1", "d2d7", 0},
        // the king may not take a defended rook
        {"KingCannotTakeADefendedMan", "4k3/3r4/8/8/8/8/3R4/3RK3 w - - 0 1", "d2d7", 500},
        // a quiet move to a square the enemy pawn guards loses the piece
        {"QuietMoveIntoAPawn", "4k3/8/4p3/8/2B5/8/8/4K3 w - - 0 1", "c4d5", -330},
        {"QuietMoveToASafeSquare", "4k3/8/8/8/2B5/8/8/4K3 w - - 0 1", "c4d5", 0},
        // castling, en passant and promotions count as even exchanges
        {"Castling", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 0},
        {"EnPassant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0},
        {"Promotion", "3rk3/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7c8q", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Position pos;
        ASSERT_TRUE(start_search_test(pos, c.fen));
        Move m;
        ASSERT_TRUE(find_move(pos, pos.side_to_move, c.move, m));
        EXPECT_TRUE(see_at_least(pos, m, c.gain));
        EXPECT_FALSE(see_at_least(pos, m, c.gain + 1));
    }
}

class ModernNode : public ::testing::Test {
protected:
    Position pos;
    SearchSettingsGuard settings_;
    // The node for the side to move at ply 2, as the root driver calls it.
    int run(const char* fen, int depth, bool pv) {
        start_search_test(pos, fen);
        ev.iteration_depth = 4;
        modern_new_game();
        modern_begin_search();
        pos.ply = 2;
        const int s = modern_search(pos, pos.side_to_move, depth, -INFINITE_SCORE, INFINITE_SCORE, pv);
        EXPECT_EQ(pos.ply, 2);
        return s;
    }
};

TEST_F(ModernNode, EndsWhereThePositionDecides) {
    for (bool pv : {true, false}) {
        SCOPED_TRACE(pv);
        EXPECT_EQ(run("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", 3, pv), 2 - MATE);  // mated
        EXPECT_EQ(run("k7/8/1Q6/8/8/8/8/7K b - - 0 1", 3, pv), draw_score(BLACK));  // stalemate
        // mates at ply 3; deep enough that no late quiet move is pruned unsearched
        EXPECT_EQ(run("6k1/5ppp/8/8/8/8/8/4R1K1 w - - 0 1", 9, pv), MATE - 3);
    }
}

// Search_Mode chooses the node search of the next "go"; under UCI_LimitStrength the
// calibrated classic search plays whatever Search_Mode says.
TEST(ModernChoice, SearchModeAndLimitStrength) {
    SearchSettingsGuard settings;
    const struct {
        uint8_t mode, limit, modern;
    } cases[] = {{SEARCH_CLASSIC, 0, 0}, {SEARCH_MODERN, 0, 1}, {SEARCH_MODERN, 1, 0}, {SEARCH_CLASSIC, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode) * 10 + c.limit);
        Position pos;
        start_search_test(pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        search_mode = c.mode;
        limit_strength = c.limit;
        think_to_depth(pos, 4);
        EXPECT_EQ(searcher.modern, c.modern);
    }
}

}  // namespace
