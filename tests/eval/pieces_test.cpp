// SPDX-License-Identifier: GPL-3.0-or-later
// Knights, bishops and attacked pieces: outposts, the c3 knight, bad and trapped bishops,
// the endgame forms, and what an attacked piece costs and when it counts as hanging, each
// figure worked out by hand from the placement tables and the rules.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "eval/eval.h"
#include "eval/term_setup.h"
#include "support/board_helpers.h"

namespace {

enum Term { KNIGHT_MG, BISHOP_MG, KNIGHT_EG, BISHOP_EG };

int run_term(Position& pos, Term t, int sq) {
    switch (t) {
        case KNIGHT_MG: return knight_term(pos, sq);
        case BISHOP_MG: return bishop_term(pos, sq);
        case KNIGHT_EG: return knight_end_term(pos, sq);
        case BISHOP_EG: return bishop_end_term(pos, sq);
    }
    return -1;
}

struct MinorCase {
    const char* name;
    const char* fen;
    Term term;
    const char* square;
    int expected;
};

const MinorCase minor_cases[] = {
    // Knight on d5: outpost 3 x 3 with the e4 pawn's guard, placement 10, pawn guard 2
    {"OutpostPawnGuard", "4k3/8/8/3N4/4P3/8/8/4K3 w - - 0 1", KNIGHT_MG, "d5", 9 + 10 + 2},
    {"OutpostPawnGuardBlack", "4k3/8/8/4p3/3n4/8/8/4K3 b - - 0 1", KNIGHT_MG, "d4", 9 + 10 + 2},
    // Guarded by the g2 bishop instead: 2 x 3, guard 1
    {"OutpostBishopGuard", "4k3/8/8/3N4/8/8/6B1/4K3 w - - 0 1", KNIGHT_MG, "d5", 6 + 10 + 1},
    // A rook guard is not enough for the outpost
    {"OutpostRookGuard", "4k3/8/8/3N4/8/8/8/3RK3 w - - 0 1", KNIGHT_MG, "d5", 10 + 1},
    // e7 can chase it from d6: only 2 x 3 with the pawn guard
    {"OutpostAdvanceAttacked", "4k3/4p3/8/3N4/4P3/8/8/4K3 w - - 0 1", KNIGHT_MG, "d5", 6 + 10 + 2},
    // On the fourth rank the square two ahead counts too: c7 reaches d6, so no outpost
    {"OutpostFourthRankFar", "4k3/2p5/8/8/3N4/4P3/8/4K3 w - - 0 1", KNIGHT_MG, "d4", 7 + 2},
    // Attacked by a pawn: no outpost at all
    {"OutpostPawnAttacked", "4k3/8/2p5/3N4/4P3/8/8/4K3 w - - 0 1", KNIGHT_MG, "d5", 10 + 2},
    // Opening: the c3 knight before its c2 pawn, guarded by the b2 and d2 pawns
    {"KnightC3Guarded", "rnbqkbnr/pppppppp/8/8/8/2N5/PPPPPPPP/R1BQKBNR w KQkq - 0 1", KNIGHT_MG, "c3", 3 + 2},
    // ... without pawn cover (-4) and with a black pawn on d5 (-7), nothing else guards it
    {"KnightC3Blocked", "rnbqkbnr/ppp1pppp/8/3p4/8/2N5/P1P1PPPP/R1BQKBNR w KQkq - 0 1", KNIGHT_MG, "c3", 3 - 4 - 7},
    // Bishop on c1: 8, placement -10
    {"BishopHome", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", BISHOP_MG, "c1", 8 - 10},
    // Dark bishop behind d4 and e5: weight 1 x two dark pawns
    {"BadDarkBishop", "4k3/8/8/4P3/3P4/8/8/2B1K3 w - - 0 1", BISHOP_MG, "c1", 8 - 2 - 10},
    // Light bishop behind e4 and d3: weight 1 x two light pawns, guard of the king 1
    {"BadLightBishop", "4k3/8/8/8/4P3/3P4/8/4KB2 w - - 0 1", BISHOP_MG, "f1", 8 - 2 + 1 - 10},
    // The same pawns with the bishop outside on c4: no penalty, pawn guard 2, placement 7
    {"LightBishopOutside", "4k3/8/8/8/2B1P3/3P4/8/4K3 w - - 0 1", BISHOP_MG, "c4", 8 + 2 + 7},
    // Black's light bishop behind d5 and e4
    {"BadLightBishopBlack", "2b1k3/8/8/3p4/4p3/8/8/4K3 b - - 0 1", BISHOP_MG, "c8", 8 - 2 - 10},
    // Endgame knight on b1: three safe squares x 3, placement -15
    {"KnightEnd", "4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", KNIGHT_EG, "b1", 9 - 15},
    // Endgame bishop on c1: seven safe squares x 2, 5
    {"BishopEndFree", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", BISHOP_EG, "c1", 14 + 5},
    // A black pawn on a3 (dark): target 2 x 1, and b2 is no longer safe: 12 + 5 + 3 x 2
    {"BishopEndTarget", "4k3/8/8/8/8/p7/8/2B1K3 w - - 0 1", BISHOP_EG, "c1", 12 + 5 + 6},
};

void PrintTo(const MinorCase& c, std::ostream* os) { *os << c.fen; }

class MinorTest : public ::testing::TestWithParam<MinorCase> {};

TEST_P(MinorTest, MatchesHandFigure) {
    Position pos;
    const MinorCase& c = GetParam();
    prepare_piece_terms(pos, c.fen);
    EXPECT_EQ(run_term(pos, c.term, square_of(c.square)), c.expected) << c.fen;
}

INSTANTIATE_TEST_SUITE_P(Pieces, MinorTest, ::testing::ValuesIn(minor_cases),
                         [](const ::testing::TestParamInfo<MinorCase>& info) { return std::string(info.param.name); });

// The side effects: mobility, bishop-colour flags and tropism toward the enemy king.
TEST(Pieces, MobilityFlagsAndTropism) {
    Position pos;
    // Knight f5 next to the king's zone: distance to g7 is 2, 3 units; eight safe squares
    prepare_piece_terms(pos, "8/6k1/8/5N2/8/8/8/1B2K3 b - - 0 1");
    knight_term(pos, square_of("f5"));
    EXPECT_EQ(ev.mobility_count[WHITE], 8);
    EXPECT_EQ(ev.king_tropism[BLACK], 3);
    // Bishop b1 (light): a2, c2, d3, e4 and f5 (own knight, counted); distance to g7 is 6
    bishop_term(pos, square_of("b1"));
    EXPECT_EQ(ev.mobility_count[WHITE], 8 + 5);
    EXPECT_EQ(ev.king_tropism[BLACK], 3);
    EXPECT_EQ(ev.bishop_colors[WHITE][0], 1);
    EXPECT_EQ(ev.bishop_colors[WHITE][1], 0);
    EXPECT_EQ(ev.king_tropism[WHITE], 0);
}

// A bishop on a7 or h7 shut in by the pawn on b6 or g6 costs 110, mirrored for black.
TEST(Pieces, TrappedBishop) {
    Position pos;
    const struct {
        const char* fen;
        const char* square;
        int color, expected;
    } cases[] = {
        {"4k3/B7/1p6/8/8/8/8/4K3 w - - 0 1", "a7", WHITE, -110},
        {"4k3/7B/6p1/8/8/8/8/4K3 w - - 0 1", "h7", WHITE, -110},
        {"4k3/8/8/8/8/1P6/b7/4K3 b - - 0 1", "a2", BLACK, -110},
        {"4k3/8/8/8/8/6P1/7b/4K3 b - - 0 1", "h2", BLACK, -110},
        {"4k3/B7/2p5/8/8/8/8/4K3 w - - 0 1", "a7", WHITE, 0},     // no pawn on b6
        {"4k3/B7/1P6/8/8/8/8/4K3 w - - 0 1", "a7", WHITE, 0},     // its own pawn
    };
    for (const auto& c : cases) {
        prepare_piece_terms(pos, c.fen);
        bishop_term(pos, square_of(c.square));
        EXPECT_EQ(ev.threat_score[c.color], c.expected) << c.fen;
    }
}

struct AttackedCase {
    const char* name;
    const char* fen;
    const char* square;
    int expected;  // with the side to move of the FEN
    int hanging;
};

const AttackedCase attacked_cases[] = {
    // An undefended queen attacked by a queen: 2 x 2, and 12 with its side to move
    {"QueenHangsOwnMove", "7k/3q4/8/8/Q7/8/8/7K w - - 0 1", "a4", -16, 1},
    {"QueenHangsOtherMove", "7k/3q4/8/8/Q7/8/8/7K b - - 0 1", "a4", -4, 1},
    // A rook attacked by a knight hangs though defended twice (queen d1, king e3)
    {"RookHangsToKnight", "7k/8/2n5/8/3R4/4K3/8/3Q4 w - - 0 1", "d4", -16, 1},
    {"RookHangsToKnightOtherMove", "7k/8/2n5/8/3R4/4K3/8/3Q4 b - - 0 1", "d4", -4, 1},
    // A knight pinned to its king and hit by a pawn: 2 x 3, 12, 24, and 7 unguarded
    {"PinnedKnightPawnAttack", "4k3/8/8/8/1b1p4/2N5/8/4K3 w - - 0 1", "c3", -6 - 12 - 24 - 7, 1},
    // Pawn-guarded knight hit by a bishop and a rook: 2 x 3 and 3 for being outnumbered
    {"GuardedKnightOutnumbered", "3r3k/b7/8/8/3N4/4P3/8/K7 w - - 0 1", "d4", -9, 0},
    // The queen behind the d2 rook defends d4 too: two against two, 2 x 3 and 7
    {"BatteryDefends", "3r3k/b7/8/8/3N4/8/3R4/3QK3 w - - 0 1", "d4", -13, 0},
    // Without the queen: outnumbered, hanging: 2 x 3, 12 and 7
    {"NoBatteryHangs", "3r3k/b7/8/8/3N4/8/3R4/4K3 w - - 0 1", "d4", -25, 1},
    // Not attacked, but the black rook waits behind its own knight
    {"DiscoveredAttackOnly", "Q6K/8/8/8/n7/8/8/r6k b - - 0 1", "a8", -8, 0},
    // Not attacked at all
    {"Untouched", "4k3/8/8/8/3N4/8/8/4K3 w - - 0 1", "d4", 0, 0},
};

void PrintTo(const AttackedCase& c, std::ostream* os) { *os << c.fen; }

class AttackedTest : public ::testing::TestWithParam<AttackedCase> {};

TEST_P(AttackedTest, MatchesHandFigure) {
    Position pos;
    const AttackedCase& c = GetParam();
    prepare_piece_terms(pos, c.fen);
    const int sq = square_of(c.square);
    const int color = pos.board_color[sq];
    EXPECT_EQ(attacked_piece_term(pos, sq, pos.board_piece[sq]), c.expected) << c.fen;
    EXPECT_EQ(ev.hanging_pieces[color], c.hanging) << c.fen;
}

INSTANTIATE_TEST_SUITE_P(Pieces, AttackedTest, ::testing::ValuesIn(attacked_cases),
                         [](const ::testing::TestParamInfo<AttackedCase>& info) { return std::string(info.param.name); });

}  // namespace
