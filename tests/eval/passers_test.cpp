// SPDX-License-Identifier: GPL-3.0-or-later
// Passed pawns: the rule of the square with its refinements, the passer values with pieces
// (blockade in the middle game; the runaway, king and connection terms in the ending), the
// Style option, and the pawn-ending values with the runaway count and the outside passer.
// The attack maps are cleared, so the rows' figures come from the pawns and kings alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/board.h"
#include "eval/eval.h"
#include "search/search.h"
#include "shell/shell.h"
#include "support/board_helpers.h"
#include "support/search_state.h"
#include "eval/term_setup.h"

namespace {

// Sets up the FEN as a search would before evaluating it: the side to move is the
// evaluation's side, the file words come from the pawn structure, the maps are empty.
void set_passer_position(Position& pos, const char* fen, int engine = -1) {
    start_search_test(pos, fen);
    ev.engine_color = uint8_t(engine < 0 ? pos.side_to_move : engine);
    ev.eval_side = pos.side_to_move;
    for (int c = 0; c < 2; c++) {
        ev.pawn_file_min[c] = ev.pawn_file_max[c] = 0xFF;
        ev.passer_score[c] = 0;
        ev.king_danger_flag[c] = 0;
        ev.promo_moves[c] = 20;
    }
    evaluate_pawns(pos);
    clear_attack_maps();
}

// ---------------------------------------------------------------------------------------
// The rule of the square
// ---------------------------------------------------------------------------------------

struct CaughtCase {
    const char* name;
    const char* fen;
    int color;
    const char* pawn;
    int caught;
};

const CaughtCase caught_cases[] = {
    // a2 counts from a3: five moves; the king on e5 is four from a8.
    {"SecondRankCountsFromThird", "8/8/8/4k3/8/8/P7/7K w - - 0 1", WHITE, "a2", 1},
    {"KingOutsideSquare", "8/8/8/6k1/8/8/P7/7K w - - 0 1", WHITE, "a2", 0},
    // With black to move the king gains a move.
    {"KingOutsideSquareToMove", "8/8/8/6k1/8/8/P7/7K b - - 0 1", WHITE, "a2", 1},
    // A king below the pawn's rank is behind it when the pawn's side moves...
    {"KingBehindPawn", "8/8/8/4P3/3k4/8/8/K7 w - - 0 1", WHITE, "e5", 0},
    // ...but one rank lower is close enough when it moves itself.
    {"KingOneRankBehindToMove", "8/8/8/4P3/3k4/8/8/K7 b - - 0 1", WHITE, "e5", 1},
    // Inside the square, but the own king on the next file shoulders the defender off.
    {"OwnKingShoulders", "8/8/8/k2K4/2P5/8/8/8 w - - 0 1", WHITE, "c4", 0},
    {"OwnKingShouldersTooEarly", "8/8/8/k2K4/2P5/8/8/8 b - - 0 1", WHITE, "c4", 1},
    {"RookPawnKingOnKnightFile", "8/3k4/1K6/P7/8/8/8/8 w - - 0 1", WHITE, "a5", 0},
    // Black mirrors: h7 counts from h6, five moves; the white king four or five from h1.
    {"BlackPawnCaught", "4k3/7p/8/8/2K5/8/8/8 b - - 0 1", BLACK, "h7", 1},
    {"BlackPawnRunaway", "4k3/7p/8/8/1K6/8/8/8 b - - 0 1", BLACK, "h7", 0},
};

class PasserSquare : public ::testing::TestWithParam<CaughtCase> {};

TEST_P(PasserSquare, CaughtOrRunaway) {
    Position pos;
    const CaughtCase& c = GetParam();
    set_passer_position(pos, c.fen);
    EXPECT_EQ(passer_can_be_caught(pos, c.color, square_of(c.pawn)), c.caught);
}

INSTANTIATE_TEST_SUITE_P(Rows, PasserSquare, ::testing::ValuesIn(caught_cases),
                         [](const ::testing::TestParamInfo<CaughtCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// Passers with pieces
// ---------------------------------------------------------------------------------------

struct PasserCase {
    const char* name;
    const char* fen;
    int engine, solid, risky;
    int score[2];        // passer_score after evaluate_passers
    int black_danger;    // king_danger_flag[black]
};

const PasserCase passer_cases[] = {
    // Opening material: d5 is worth 50, less 50 / 3 for the queen on its path.
    {"MiddlegameBlockade", "r1bqkbnr/8/8/3P4/8/8/8/RNBQKBNR w - - 0 1", WHITE, 0, 0, {34, 0}, 0},
    // d6 with black to move warns the black king; 80 - 80 / 3.
    {"MiddlegameSixthRankWarns", "r1bqkbnr/8/3P4/8/8/8/8/RNBQKBNR b - - 0 1", BLACK, 0, 0, {54, 0}, 1},
    // Style: risky raises the engine's own passers by 6 x rank, solid lowers the opponent's.
    {"RiskyEngineOwnPasser", "r1bqkbnr/8/8/3P4/8/8/8/RNBQKBNR w - - 0 1", WHITE, 0, 1, {58, 0}, 0},
    {"RiskyEngineEnemyPasser", "r1bqkbnr/8/8/3P4/8/8/8/RNBQKBNR w - - 0 1", BLACK, 0, 1, {34, 0}, 0},
    {"SolidEngineEnemyPasser", "r1bqkbnr/8/8/3P4/8/8/8/RNBQKBNR w - - 0 1", BLACK, 1, 0, {10, 0}, 0},
    {"SolidEngineOwnPasser", "r1bqkbnr/8/8/3P4/8/8/8/RNBQKBNR w - - 0 1", WHITE, 1, 0, {34, 0}, 0},
    {"NormalStyleEngineBlack", "r1bqkbnr/8/8/3P4/8/8/8/RNBQKBNR w - - 0 1", BLACK, 0, 0, {34, 0}, 0},
    // Connected b6/c6 against a lone rook, kings far away, nothing on the path. b6: 80 +
    // 21 (little material) + 10 (b8 held) + 26 (free walk) + 100 (runaway, one piece) + 17,
    // then 30 + 125 + 125 + 380 for the pair. c6: 80 + 21 - 2 (king five away) + 10 + 26 +
    // 100 + 17.
    {"ConnectedRunawaysAgainstRook", "7k/8/1PP5/8/8/8/8/r6K w - - 0 1", WHITE, 0, 0, {1166, 0}, 0},
    // The black king in front stops both: b6 80 + 21 - 14 + 10 - 26 - 80 (no pieces, king
    // far) + 17 and 30 + 125 + 125; c6 80 + 21 - 18 + 10 - 26 - 80 + 17.
    {"ConnectedPairCaughtByKing", "3k4/8/1PP5/8/8/8/8/r6K w - - 0 1", WHITE, 0, 0, {292, 0}, 0},
    // A rook-and-pawns ending, black without pieces. c4: 35 + 32 - 10 (king three away) + 6
    // - 11 (caught) + 14, and 30 for the d-pawn beside it. d5 with the rook behind it: 50 +
    // 32 - 14 + 8 - 16 (caught) + 19, and 20 for c4 defending it.
    {"RookBehindProtectedPasser", "4k3/8/8/3P4/2P5/8/8/3RK3 w - - 0 1", WHITE, 0, 0, {195, 0}, 0},
    // d6 escorted by its king on c7 against a knight: 80 + 25 + 10 + 26 + 100 (runaway) + 20,
    // own king one step from the advance square 30; the king covers d7 (free path 25) and d8
    // (25, and 100 - 30 against one enemy piece).
    {"KingEscortsRunaway", "8/2K5/3P4/8/8/8/8/6kn w - - 0 1", WHITE, 0, 0, {411, 0}, 0},
};

class PassersWithPieces : public ::testing::TestWithParam<PasserCase> {};

TEST_P(PassersWithPieces, Scores) {
    Position pos;
    const PasserCase& c = GetParam();
    SearchSettingsGuard guard;
    style_solid = uint8_t(c.solid), style_risky = uint8_t(c.risky);
    set_passer_position(pos, c.fen, c.engine);
    evaluate_passers(pos);
    EXPECT_EQ(ev.passer_score[WHITE], c.score[WHITE]);
    EXPECT_EQ(ev.passer_score[BLACK], c.score[BLACK]);
    EXPECT_EQ(ev.king_danger_flag[BLACK], c.black_danger);
}

INSTANTIATE_TEST_SUITE_P(Rows, PassersWithPieces, ::testing::ValuesIn(passer_cases),
                         [](const ::testing::TestParamInfo<PasserCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// Pawn endings
// ---------------------------------------------------------------------------------------

struct EndingCase {
    const char* name;
    const char* fen;
    int score[2];
    int promo_moves[2];
    const char* promo_square;  // white's, when it has a runaway
};

const EndingCase ending_cases[] = {
    // a5 outside the black king's square: 2 x (4 x (8 - 12) + 50); three moves to a8.
    {"RunawayRookPawn", "8/8/8/P6k/8/8/8/7K w - - 0 1", {68, 0}, {3, 20}, "a8"},
    // The king on c5 is inside: 2 x (4 x (3 - 12) + 50), no runaway.
    {"RookPawnInsideSquare", "8/8/8/P1k5/8/8/8/7K w - - 0 1", {28, 0}, {20, 20}, ""},
    // a4 against pawns on e-f only: 2 x 35, outside passer 128 and 50 with no black passer.
    {"OutsidePasser", "8/4kp2/4p3/8/P7/4P3/3K4/8 w - - 0 1", {248, 0}, {20, 20}, ""},
    // A black passer in the centre: 2 x (4 x (6 - 9) + 50), and 50 because white has none.
    {"BlackCentralPasser", "7k/p7/8/8/3p4/8/PP6/7K w - - 0 1", {0, 126}, {20, 20}, ""},
    // The same for white: the 50 goes only to an outside passer.
    {"WhiteCentralPasser", "7k/pp6/8/3P4/8/8/P7/7K b - - 0 1", {76, 0}, {20, 20}, ""},
};

class PawnEndingPassers : public ::testing::TestWithParam<EndingCase> {};

TEST_P(PawnEndingPassers, ScoresAndRunaways) {
    Position pos;
    const EndingCase& c = GetParam();
    set_passer_position(pos, c.fen);
    evaluate_pawn_ending_passers(pos);
    EXPECT_EQ(ev.passer_score[WHITE], c.score[WHITE]);
    EXPECT_EQ(ev.passer_score[BLACK], c.score[BLACK]);
    EXPECT_EQ(ev.promo_moves[WHITE], c.promo_moves[WHITE]);
    EXPECT_EQ(ev.promo_moves[BLACK], c.promo_moves[BLACK]);
    if (c.promo_square[0]) {
        EXPECT_EQ(ev.promo_square[WHITE], square_of(c.promo_square));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PawnEndingPassers, ::testing::ValuesIn(ending_cases),
                         [](const ::testing::TestParamInfo<EndingCase>& i) { return std::string(i.param.name); });

}  // namespace
