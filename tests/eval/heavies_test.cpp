// SPDX-License-Identifier: GPL-3.0-or-later
// Rooks and queens: open and half-open files, rooks stuck behind their own pawns in the
// middle game and the endgame, the seventh rank, and the tropism units of the heavy pieces,
// each worked out by hand from the placement tables and the file words of the pawns.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "eval/eval.h"
#include "eval/term_setup.h"
#include "support/board_helpers.h"

namespace {

enum Term { ROOK_MG, ROOK_EG, QUEEN_MG };

struct HeavyCase {
    const char* name;
    const char* fen;
    Term term;
    const char* square;
    int expected;
    // The file words the figure relies on: bits that must be set and bits that must be
    // clear in the word of `word_color` on the piece's file.
    int word_color;
    uint16_t set, clear;
};

const HeavyCase heavy_cases[] = {
    // Open e-file with the black king on it: 10 + 10, placement 5
    {"OpenFileKingOnIt", "4k3/8/8/8/8/8/8/4R1K1 b - - 0 1", ROOK_MG, "e1", 5 + 20, WHITE, 0, 0},
    {"OpenFileKingOnItBlack", "4r1k1/8/8/8/8/8/8/4K3 w - - 0 1", ROOK_MG, "e8", 5 + 20, BLACK, 0, 0},
    // Rook a2 behind its a3 pawn (held by b5, path open): -9 placement, 2 x 4 blocked
    {"BehindOwnPawn", "4k3/8/8/1p6/8/P7/R7/4K3 w - - 0 1", ROOK_MG, "a2", -9 - 8, WHITE, 0,
     PAWN_PASSED | PAWN_PATH_CLOSED | PAWN_DUO},
    // Half-open on the weak isolated d4 pawn, which the rook attacks: 5 + 4
    {"HalfOpenHitsWeakPawn", "4k3/8/8/8/3p4/8/4P3/3RK3 w - - 0 1", ROOK_MG, "d1", 5 + 5 + 4, BLACK, PAWN_WEAK,
     PAWN_PASSED},
    // The same with the rook's view blocked by its knight: 5 + 6 for the isolated pawn
    {"HalfOpenIsolatedTarget", "4k3/8/8/8/3p4/8/3NP3/3RK3 w - - 0 1", ROOK_MG, "d1", 5 + 5 + 6, BLACK,
     PAWN_WEAK | PAWN_ISOLATED, PAWN_PASSED},
    // Behind its own passer on a4: 11; the a-file placement on rank 2 is -9
    {"BehindOwnPasser", "4k3/8/8/8/P7/8/R7/4K3 w - - 0 1", ROOK_MG, "a2", -9 + 11, WHITE, PAWN_PASSED, 0},
    // In front of its own passer on a2: 5
    {"AheadOfOwnPasser", "4k3/8/8/R7/8/8/P7/4K3 w - - 0 1", ROOK_MG, "a5", 0 + 5, WHITE, PAWN_PASSED, 0},
    // Behind the black passer on d3 (the rook is on a higher rank): 10
    {"BehindEnemyPasser", "4k3/8/3R4/8/8/3p4/8/4K3 w - - 0 1", ROOK_MG, "d6", 5 + 10, BLACK, PAWN_PASSED, 0},
    // In front of it: 8
    {"InFrontOfEnemyPasser", "4k3/8/8/8/8/3p4/8/3RK3 w - - 0 1", ROOK_MG, "d1", 5 + 8, BLACK, PAWN_PASSED, 0},
    // Endgame, rook a2 behind a3 with seven own pawns: 1 safe square, -4 blocked, -8 pawns
    {"EndBehindOwnPawnManyPawns", "4k3/pppppppp/8/8/8/P7/RPPPPPP1/4K3 w - - 0 1", ROOK_EG, "a2", 1 - 4 - 8, WHITE, 0,
     PAWN_PASSED | PAWN_PATH_CLOSED},
    // Endgame, c7: 14 safe squares (a7 b7, d7..h7, c8, c6..c1), open file 6, and the
    // seventh rank with the king on the eighth 25
    {"EndSeventhRank", "4k3/2R5/8/8/8/8/8/4K3 w - - 0 1", ROOK_EG, "c7", 14 + 6 + 25, WHITE, 0, 0},
    // Queen d4: placement 6
    {"QueenCentre", "4k3/8/8/8/3Q4/8/8/4K3 w - - 0 1", QUEEN_MG, "d4", 6, WHITE, 0, 0},
};

int run_term(Position& pos, Term t, int sq) {
    switch (t) {
        case ROOK_MG: return rook_term(pos, sq);
        case ROOK_EG: return rook_end_term(pos, sq);
        case QUEEN_MG: return queen_term(pos, sq);
    }
    return -1;
}

void PrintTo(const HeavyCase& c, std::ostream* os) { *os << c.fen; }

class HeavyTest : public ::testing::TestWithParam<HeavyCase> {};

TEST_P(HeavyTest, MatchesHandFigure) {
    Position pos;
    const HeavyCase& c = GetParam();
    prepare_piece_terms(pos, c.fen);
    const int sq = square_of(c.square);
    const uint16_t word = ev.pawn_file_info[c.word_color][file_of(sq)];
    ASSERT_EQ(word & c.set, c.set) << "file word " << word;
    ASSERT_EQ(word & c.clear, 0) << "file word " << word;
    EXPECT_EQ(run_term(pos, c.term, sq), c.expected) << c.fen;
}

INSTANTIATE_TEST_SUITE_P(Heavies, HeavyTest, ::testing::ValuesIn(heavy_cases),
                         [](const ::testing::TestParamInfo<HeavyCase>& info) { return std::string(info.param.name); });

// Runs the middle-game terms of `color`'s rooks and queens in the evaluation's order (last
// list entry first) and returns their sum.
int heavy_terms(Position& pos, int color) {
    int sum = 0;
    for (int i = pos.piece_count[color]; i >= 1; i--) {
        const int s = pos.piece_list[color][i];
        if (pos.board_piece[s] == ROOK) sum += rook_term(pos, s);
        if (pos.board_piece[s] == QUEEN) sum += queen_term(pos, s);
    }
    return sum;
}

// The second heavy piece on the seventh rank earns 40 more, whichever comes first.
TEST(Heavies, SeventhRankPairs) {
    Position pos;
    // Rooks a7 and b7, the black king on e8: each 10 for the open file, 2 for the other
    // rook's guard, 25 for the seventh; placements 0 and 1; 40 for the second
    prepare_piece_terms(pos, "4k3/RR6/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(heavy_terms(pos, WHITE), (0 + 2 + 10 + 25) + (1 + 2 + 10 + 25) + 40);
    EXPECT_EQ(ev.seventh_rank_heavies[WHITE], 2);
    // Queen a7 and rook b7: the rook 1 + 10 + 25, the queen nothing of its own, 40 for the second
    prepare_piece_terms(pos, "4k3/QR6/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(heavy_terms(pos, WHITE), 1 + 10 + 25 + 40);
    // Black mirror: rooks a2 and b2 with the white king on e1
    prepare_piece_terms(pos, "4k3/8/8/8/8/8/rr6/4K3 b - - 0 1");
    EXPECT_EQ(heavy_terms(pos, BLACK), (0 + 2 + 10 + 25) + (1 + 2 + 10 + 25) + 40);
    // No reward when the enemy king has left its back ranks and there is no queen
    prepare_piece_terms(pos, "8/RR6/8/4k3/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(heavy_terms(pos, WHITE), (0 + 2 + 10) + (1 + 2 + 10));
    EXPECT_EQ(ev.seventh_rank_heavies[WHITE], 0);
}

// Doubled rooks on a file without own pawns: the second gets 7 near the enemy king.
TEST(Heavies, DoubledRooksNearKing) {
    Position pos;
    // e1 and e2 on the open e-file with the black king on it: each 20 and 2; placements
    // 5 and 5; the later one 7 more
    prepare_piece_terms(pos, "4k3/8/8/8/8/8/4R3/4RK2 b - - 0 1");
    EXPECT_EQ(heavy_terms(pos, WHITE), (5 + 2 + 20) + (5 + 2 + 20) + 7);
    EXPECT_EQ(ev.rook_open_file[WHITE], 4);
    // Far from the king on the a-file (black king on h8): no doubling bonus
    prepare_piece_terms(pos, "7k/8/8/8/8/8/R7/R3K3 w - - 0 1");
    EXPECT_EQ(heavy_terms(pos, WHITE), (-9 + 2 + 10) + (-1 + 2 + 10));
}

// Tropism units: the rook by file distance or king distance, the queen toward the enemy
// king and, against its own king, by file distance.
TEST(Heavies, Tropism) {
    Position pos;
    const struct {
        const char* fen;
        const char* square;
        int toward_enemy, toward_own;
    } cases[] = {
        // Rook on the king's file: 4; one file away: 3
        {"4k3/8/8/8/8/8/8/4R1K1 b - - 0 1", "e1", 4, 0},
        {"4k3/8/8/8/8/8/8/3R2K1 w - - 0 1", "d1", 3, 0},
        // A file with an own passer gives no file units: ahead of it the king distance
        // (f6 to e8, 2) gives 3, behind it (f2, distance 6) nothing
        {"4k3/8/5R2/8/8/8/5P2/6K1 w - - 0 1", "f6", 3, 0},
        {"4k3/8/8/8/8/5P2/5R2/6K1 w - - 0 1", "f2", 0, 0},
        // Queen d4: file distance 1 gives 4; its own king one file away gives 0
        {"4k3/8/8/8/3Q4/8/8/4K3 w - - 0 1", "d4", 4, 0},
        // Queen a4 with both kings on the h-file: nothing toward h8, 5 against its own king
        {"7k/8/8/8/Q7/8/8/7K w - - 0 1", "a4", 0, 5},
    };
    for (const auto& c : cases) {
        prepare_piece_terms(pos, c.fen);
        const int sq = square_of(c.square);
        const int color = pos.board_color[sq];
        if (pos.board_piece[sq] == ROOK)
            rook_term(pos, sq);
        else
            queen_term(pos, sq);
        EXPECT_EQ(ev.king_tropism[color ^ 1], c.toward_enemy) << c.fen;
        EXPECT_EQ(ev.king_tropism[color], c.toward_own) << c.fen;
    }
}

}  // namespace
