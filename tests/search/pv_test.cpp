// SPDX-License-Identifier: GPL-3.0-or-later
// The main line rebuilt from the transposition tables: the walk follows stored moves while
// their scores match the root move's, and stops on a mismatch, a shallow or foreign entry,
// an illegal move, a repetition, the length limit, or a promotion with nothing after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/search.h"
#include "support/board_helpers.h"
#include "support/search_state.h"

namespace {

const char* const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

uint16_t packed(const char* text) { return pack_move(square_of(text), square_of(text + 2)); }

class PvWalk : public ::testing::Test {
protected:
    Position pos;  // the position the test sets up and searches
    // Writes an entry for the position on the board, `side` to move.
    void plant_entry(int side, uint16_t move, int score, int depth = 3) {
        HashEntry& e = *tt_entry(pos, side);
        e.check = pos.key_check, e.move = move, e.score = int16_t(score), e.flags = BOUND_EXACT;
        e.depth = int8_t(depth), tt_set_age(&e, tt_search_age());
    }

    // Plants one entry per move along the line from the current position: the entry of the
    // position before each move names that move, with the score given for it. The board
    // is the same afterwards.
    void plant_line(int side, const std::vector<const char*>& line, const std::vector<int>& scores) {
        ASSERT_EQ(line.size(), scores.size());
        std::vector<Move> made;
        for (size_t i = 0; i < line.size(); i++) {
            Move m;
            ASSERT_TRUE(find_move(pos, side, line[i], m)) << line[i];
            plant_entry(side, pack_move(m.from, m.to), scores[i]);
            make_move(pos, side, &m);
            made.push_back(m);
            side ^= 1;
        }
        for (size_t i = made.size(); i-- > 0;) {
            side ^= 1;
            unmake_move(pos, side, &made[i]);
        }
    }

    // Plays the root move as the root driver does (root list generated at ply 1, the move
    // made, ply 1, its score set) and walks the line after it with extract_pv or, for
    // row >= 0, extract_line. Returns the line as coordinate texts from index 1.
    std::vector<std::string> walk(int side, const char* root, int score, int row = -1) {
        pos.ply = 1;
        pos.ply_first_move[1] = 0;
        Move m;
        EXPECT_TRUE(find_move(pos, side, root, m)) << root;  // leaves the root list at ply 1
        uint16_t* moves = row < 0 ? searcher.pv_moves : searcher.multipv_lines[row].moves;
        uint16_t* flags = row < 0 ? searcher.pv_flags : searcher.multipv_lines[row].flags;
        moves[1] = pack_move(m.from, m.to);
        flags[1] = uint16_t(m.flags);
        searcher.root_move_score = int16_t(score);
        make_move(pos, side, &m);
        const BoardSnapshot before = take_snapshot(pos);
        if (row < 0)
            extract_pv(pos, side ^ 1, 2);
        else
            extract_line(pos, side ^ 1, 2, row);
        EXPECT_EQ(snapshot_difference(before, take_snapshot(pos)), "");
        EXPECT_EQ(pos.ply, 1);
        unmake_move(pos, side, &m);
        return texts(moves, flags);
    }

    std::vector<std::string> texts(const uint16_t* moves, const uint16_t* flags) {
        std::vector<std::string> out;
        for (int i = 1; i < PLY_TABLE_SIZE && moves[i] != 0; i++) {
            move_to_text(pos, packed_from(moves[i]), packed_to(moves[i]), flags[i]);
            out.push_back(move_text[0]);
        }
        return out;
    }

    using Line = std::vector<std::string>;
    SearchSettingsGuard settings_;
};

// Entries whose score has the root move's magnitude are followed, whatever their sign, and
// so is any mate score; 9000 itself is no mate score.
TEST_F(PvWalk, FollowsScoresOfTheRootMovesMagnitudeOrMates) {
    const struct {
        const char* name;
        int root_score;
        std::vector<int> scores;  // of e7e5, g1f3, b8c6
        Line expected;
    } cases[] = {
        {"AlternatingSigns", 35, {-35, 35, -35}, {"e2e4", "e7e5", "g1f3", "b8c6"}},
        {"SameSignsToo", 35, {35, 35, 35}, {"e2e4", "e7e5", "g1f3", "b8c6"}},
        {"OneCentipawnOff", 35, {-35, 34, -35}, {"e2e4", "e7e5"}},
        {"MismatchAtOnce", 35, {36, 35, -35}, {"e2e4"}},
        {"MateScores", 9997, {-9996, 9100, -9001}, {"e2e4", "e7e5", "g1f3", "b8c6"}},
        {"NineThousandIsNoMate", 9997, {-9996, 9000, -9001}, {"e2e4", "e7e5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_search_test(pos, start_fen);
        // The start position's own entry is never read: the walk begins after the root move
        plant_line(WHITE, {"e2e4", "e7e5", "g1f3", "b8c6"}, {0, c.scores[0], c.scores[1], c.scores[2]});
        EXPECT_EQ(walk(WHITE, "e2e4", c.root_score), c.expected);
    }
}

// Entries that cannot be trusted end the line before their move.
TEST_F(PvWalk, StopsAtAnUnusableEntry) {
    const struct {
        const char* name;
        const char* fen;
        const char* root;
        uint16_t stored;  // the entry after the root move
        int depth;
        uint32_t check_xor;
        Line expected;
    } cases[] = {
        {"UsableEntry", start_fen, "e2e4", packed("e7e5"), 3, 0, {"e2e4", "e7e5"}},
        {"QuiescenceDepthIsUsable", start_fen, "e2e4", packed("e7e5"), -31, 0, {"e2e4", "e7e5"}},
        {"TooShallow", start_fen, "e2e4", packed("e7e5"), -32, 0, {"e2e4"}},
        {"OtherPosition", start_fen, "e2e4", packed("e7e5"), 3, 0x40, {"e2e4"}},
        {"NoSuchMove", start_fen, "e2e4", packed("e7e4"), 3, 0, {"e2e4"}},
        {"NoMove", start_fen, "e2e4", 0, 3, 0, {"e2e4"}},
        // The rook on e7 is pinned: its move is generated but leaves the king in check
        {"IllegalMove", "4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e1d1", packed("e7a7"), 3, 0, {"e1d1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_search_test(pos, c.fen);
        Move root;
        ASSERT_TRUE(find_move(pos, WHITE, c.root, root));
        make_move(pos, WHITE, &root);
        plant_entry(BLACK, c.stored, -20, c.depth);
        tt_entry(pos, BLACK)->check ^= c.check_xor;
        unmake_move(pos, WHITE, &root);
        EXPECT_EQ(walk(WHITE, c.root, 20), c.expected);
        EXPECT_EQ(searcher.pv_moves[c.expected.size() + 1], 0);
        EXPECT_EQ(searcher.pv_flags[c.expected.size() + 1], 0) << "an illegal move leaves no flags";
    }
}

// From the seventh move on, a position at the root side's turn seen 4, 6, ... moves earlier
// keeps its move and ends the line.
TEST_F(PvWalk, EndsAfterARepetition) {
    start_search_test(pos, start_fen);
    plant_line(WHITE, {"g1f3", "g8f6", "f3g1", "f6g8"}, {20, -20, 20, -20});
    const Line expected{"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1"};
    EXPECT_EQ(walk(WHITE, "g1f3", 20), expected);
    EXPECT_EQ(searcher.pv_keys[7], searcher.pv_keys[3]);
}

// Longer cycles: both kings walk a triangle (6 half-moves back), or the white king a triangle
// while the black king steps to and fro (12 half-moves back). The start position itself is
// never compared: entry 1 of the keys belongs to the root move and stays 0.
TEST_F(PvWalk, EndsAfterALongerRepetition) {
    const struct {
        const char* name;
        std::vector<const char*> cycle;
        size_t length;
        int repeats;  // index of the position the last one repeats
    } cases[] = {
        {"SixBack", {"e1d1", "e8d8", "d1d2", "d8d7", "d2e1", "d7e8"}, 9, 3},
        {"TwelveBack",
         {"e1d1", "e8d8", "d1d2", "d8e8", "d2e1", "e8d8", "e1d1", "d8e8", "d1d2", "e8d8", "d2e1", "d8e8"},
         15,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_search_test(pos, "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
        plant_line(WHITE, c.cycle, std::vector<int>(c.cycle.size(), 5));
        const Line line = walk(WHITE, c.cycle[0], 5);
        ASSERT_EQ(line.size(), c.length);
        EXPECT_EQ(line.back(), c.cycle[(c.length - 1) % c.cycle.size()]);
        EXPECT_EQ(searcher.pv_keys[c.length], searcher.pv_keys[c.repeats]);
    }
}

TEST_F(PvWalk, LengthLimit) {
    start_search_test(pos, start_fen);
    plant_entry(WHITE, packed("e2e4"), 0);
    Move e4;
    ASSERT_TRUE(find_move(pos, WHITE, "e2e4", e4));
    make_move(pos, WHITE, &e4);
    plant_entry(BLACK, packed("e7e5"), 0);
    unmake_move(pos, WHITE, &e4);
    searcher.root_move_score = 0;
    generate_moves(pos, WHITE);  // a root list at ply 1
    searcher.pv_moves[47] = searcher.pv_moves[48] = 0xFFF;
    extract_pv(pos, WHITE, 47);
    EXPECT_EQ(searcher.pv_moves[47], 0);
    extract_pv(pos, WHITE, 46);
    EXPECT_EQ(searcher.pv_moves[46], packed("e2e4"));
    EXPECT_EQ(searcher.pv_moves[47], 0);
}

// The stored move has no promotion piece: the walk tries queen, knight, bishop and rook in
// turn and keeps the first that has a continuation; with none, the promotion is dropped.
TEST_F(PvWalk, PromotionNeedsAContinuation) {
    const struct {
        const char* name;
        const char* continued;  // the promotion whose position has an entry, or none
        Line expected;
        uint16_t flags;
    } cases[] = {
        {"NoContinuation", nullptr, {"e1d2"}, 0},
        {"KnightContinues", "a2a1n", {"e1d2", "a2a1n", "d2e3"}, MOVE_PROMOTION | KNIGHT},
        {"RookContinues", "a2a1r", {"e1d2", "a2a1r", "d2e3"}, MOVE_PROMOTION | ROOK},
        {"QueenComesFirst", "a2a1q", {"e1d2", "a2a1q", "d2e3"}, MOVE_PROMOTION | QUEEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_search_test(pos, "4k3/8/8/8/8/8/p7/4K3 w - - 0 1");
        Move root, promotion, reply;
        ASSERT_TRUE(find_move(pos, WHITE, "e1d2", root));
        make_move(pos, WHITE, &root);
        plant_entry(BLACK, packed("a2a1"), -50);
        if (c.continued) {
            ASSERT_TRUE(find_move(pos, BLACK, c.continued, promotion));
            make_move(pos, BLACK, &promotion);
            ASSERT_TRUE(find_move(pos, WHITE, "d2e3", reply));
            plant_entry(WHITE, packed("d2e3"), 50);
            unmake_move(pos, BLACK, &promotion);
        }
        unmake_move(pos, WHITE, &root);
        EXPECT_EQ(walk(WHITE, "e1d2", 50), c.expected);
        if (c.continued) {
            EXPECT_EQ(searcher.pv_flags[2], c.flags);
        }
    }
}

// A last move that promotes without anything after it is dropped even deep in the line.
TEST_F(PvWalk, TrailingPromotionIsDropped) {
    start_search_test(pos, "4k3/P7/8/8/8/8/8/4K3 b - - 0 1");
    plant_line(BLACK, {"e8f7", "e1e2"}, {-10, 10});
    Move f7, e2;
    ASSERT_TRUE(find_move(pos, BLACK, "e8f7", f7));
    make_move(pos, BLACK, &f7);
    ASSERT_TRUE(find_move(pos, WHITE, "e1e2", e2));
    make_move(pos, WHITE, &e2);
    plant_entry(BLACK, packed("f7e6"), -10);
    Move e6;
    ASSERT_TRUE(find_move(pos, BLACK, "f7e6", e6));
    make_move(pos, BLACK, &e6);
    plant_entry(WHITE, packed("a7a8"), 10);
    unmake_move(pos, BLACK, &e6);
    unmake_move(pos, WHITE, &e2);
    unmake_move(pos, BLACK, &f7);
    EXPECT_EQ(walk(BLACK, "e8f7", -10), (Line{"e8f7", "e1e2", "f7e6"}));
}

// The walk records each step's move, its flags and the key of the position it is played in,
// into the main line or into one MultiPV row, and leaves the other storage alone. Entry 1
// belongs to the root driver.
TEST_F(PvWalk, RecordsMovesKeysAndFlagsInItsLine) {
    for (int row : {-1, 3}) {
        SCOPED_TRACE(row);
        start_search_test(pos, start_fen);
        clear_multipv_rows();
        Move e4;
        ASSERT_TRUE(find_move(pos, WHITE, "e2e4", e4));
        make_move(pos, WHITE, &e4);
        const uint32_t key_after_e4 = pos.key_check;
        unmake_move(pos, WHITE, &e4);
        plant_line(WHITE, {"e2e4", "e7e5", "g1f3"}, {0, -35, 35});
        uint32_t* keys = row < 0 ? searcher.pv_keys : searcher.multipv_lines[row].keys;
        const uint16_t* flags = row < 0 ? searcher.pv_flags : searcher.multipv_lines[row].flags;
        keys[1] = 0x1234;
        EXPECT_EQ(walk(WHITE, "e2e4", 35, row), (Line{"e2e4", "e7e5", "g1f3"}));
        EXPECT_EQ(keys[1], 0x1234u);
        EXPECT_EQ(keys[2], key_after_e4);
        EXPECT_EQ(flags[2], MOVE_QUIET);
        EXPECT_EQ(ordering.hash_move, 0);
        // The other storage is untouched
        EXPECT_EQ(row < 0 ? searcher.multipv_lines[3].moves[2] : searcher.pv_moves[2], 0);
        EXPECT_EQ(searcher.multipv_lines[2].moves[2], 0);
        EXPECT_EQ(searcher.multipv_lines[4].moves[2], 0);
    }
}

}  // namespace
