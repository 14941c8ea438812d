// SPDX-License-Identifier: GPL-3.0-or-later
// Positions as values: several can exist at once, each changed only through its own
// routines, so that making moves on one leaves another as it was, and two threads can
// walk their own move trees at the same time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"

namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// Plays the moves (coordinate texts) from the side to move on; returns them made.
std::vector<Move> play(Position& pos, const std::vector<std::string>& texts) {
    std::vector<Move> made;
    int side = pos.side_to_move;
    for (const std::string& text : texts) {
        Move m;
        if (!find_move(pos, side, text, m)) {
            ADD_FAILURE() << "no move " << text;
            break;
        }
        make_move(pos, side, &m);
        made.push_back(m);
        side ^= 1;
    }
    return made;
}

TEST(PositionValue, MovesOnOnePositionLeaveAnotherUnchanged) {
    const auto a = std::make_unique<Position>(), b = std::make_unique<Position>();
    ASSERT_EQ(set_position(*a, START), 1);
    ASSERT_EQ(set_position(*b, KIWIPETE), 1);
    const BoardSnapshot b_before = take_snapshot(*b), a_before = take_snapshot(*a);
    char b_fen[128];
    position_to_fen(*b, b_fen, sizeof b_fen);

    // A capture, castling and a promotion race on a; b keeps its board, keys, lists, counts
    const std::vector<Move> made = play(*a, {"e2e4", "d7d5", "e4d5", "g8f6", "f1b5", "c7c6", "g1f3", "c6b5", "e1g1"});
    ASSERT_EQ(made.size(), 9u);
    EXPECT_EQ(snapshot_difference(b_before, take_snapshot(*b)), "");
    char b_after[128];
    position_to_fen(*b, b_after, sizeof b_after);
    EXPECT_STREQ(b_after, b_fen);
    EXPECT_NE(snapshot_difference(a_before, take_snapshot(*a)), "");

    // Moves on b do not reach a, and taking a's moves back restores a alone
    const BoardSnapshot a_moved = take_snapshot(*a);
    const std::vector<Move> made_b = play(*b, {"e1c1", "h3g2"});
    ASSERT_EQ(made_b.size(), 2u);
    EXPECT_EQ(snapshot_difference(a_moved, take_snapshot(*a)), "");
    for (size_t i = made.size(); i-- > 0;) unmake_move(*a, i % 2 == 0 ? WHITE : BLACK, &made[i]);
    EXPECT_EQ(snapshot_difference(a_before, take_snapshot(*a)), "");
    for (size_t i = made_b.size(); i-- > 0;) unmake_move(*b, i % 2 == 0 ? WHITE : BLACK, &made_b[i]);
    EXPECT_EQ(snapshot_difference(b_before, take_snapshot(*b)), "");
}

// Two perft counts at once, each on its own position in its own thread, give the published
// figures and leave each position as it was set up.
TEST(PositionValue, PerftOnTwoThreadsCountsBothTrees) {
    const auto a = std::make_unique<Position>(), b = std::make_unique<Position>();
    ASSERT_EQ(set_position(*a, START), 1);
    ASSERT_EQ(set_position(*b, KIWIPETE), 1);
    const BoardSnapshot a_before = take_snapshot(*a), b_before = take_snapshot(*b);
    const int depth_a = SANITIZED_BUILD ? 3 : 4, depth_b = SANITIZED_BUILD ? 2 : 3;
    uint64_t count_a = 0, count_b = 0;
    std::thread ta([&] { count_a = perft(*a, a->side_to_move, depth_a); });
    std::thread tb([&] { count_b = perft(*b, b->side_to_move, depth_b); });
    ta.join();
    tb.join();
    EXPECT_EQ(count_a, SANITIZED_BUILD ? 8902u : 197281u);
    EXPECT_EQ(count_b, SANITIZED_BUILD ? 2039u : 97862u);
    EXPECT_EQ(snapshot_difference(a_before, take_snapshot(*a)), "");
    EXPECT_EQ(snapshot_difference(b_before, take_snapshot(*b)), "");
}

}  // namespace
