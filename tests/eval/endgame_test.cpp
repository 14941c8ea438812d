// SPDX-License-Identifier: GPL-3.0-or-later
// Endgame knowledge: pawnless mates and balances, king and pawn against king, the pawn
// race on a test board, and the scaling rules of endings with pieces and pawns. Every
// figure is worked out by hand in the row's comment. Piece values: pawn 100, knight 315,
// bishop 320, rook 525, queen 1000.
#include <gtest/gtest.h>

#include "eval/eval.h"
#include "search/search.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"
#include "support/search_state.h"

namespace {

struct ResultCase {
    const char* name;
    const char* fen;
    int expected;  // evaluate() for the side to move of the FEN
};

int evaluate_fen(Position& pos, const char* fen, uint8_t* exact = nullptr) {
    start_search_test(pos, fen);
    uint8_t flag = 0xAA;
    const int score = evaluate(pos, pos.side_to_move, 0, -INFINITE_SCORE, INFINITE_SCORE, &flag);
    if (exact) *exact = flag;
    return score;
}

void expect_results(Position& pos, const ResultCase* rows, size_t n) {
    SearchSettingsGuard settings;
    for (size_t i = 0; i < n; i++) {
        SCOPED_TRACE(rows[i].name);
        uint8_t exact;
        EXPECT_EQ(evaluate_fen(pos, rows[i].fen, &exact), rows[i].expected) << rows[i].fen;
        EXPECT_EQ(exact, 1);
    }
}

// ---------------------------------------------------------------------------------------
// Pawnless endings: the king terms replace the bonuses
// ---------------------------------------------------------------------------------------

const ResultCase pawnless_cases[] = {
    // Lone king: 3 x (70 - king distance) + lone-king table. e1-e8: 3 x 63 + 60
    {"RookMatesOnTheEdge", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 525 + 189 + 60},
    {"RookMatesBlackToMove", "4k3/8/8/8/8/8/8/R3K3 b - - 0 1", -(525 + 189 + 60)},
    {"TwoRooksCornerKing", "k7/8/8/8/8/8/8/1R2K1R1 w - - 0 1", 1050 + 189 + 75},
    // Bishop and knight: the dark bishop wants a1/h8 (90), a8 is -5; minus the distance 7
    {"DarkBishopRightCorner", "7k/8/8/8/8/8/8/1NB1K3 w - - 0 1", 635 + 90 - 7},
    {"DarkBishopWrongCorner", "k7/8/8/8/8/8/8/1NB1K3 w - - 0 1", 635 - 5 - 7},
    {"LightBishopRightCorner", "k7/8/8/8/8/8/8/1N1BK3 w - - 0 1", 635 + 90 - 7},
    {"LightBishopWrongCorner", "7k/8/8/8/8/8/8/1N1BK3 w - - 0 1", 635 - 5 - 7},
    {"BlackLightBishopRightCorner", "1nb1k3/8/8/8/8/8/8/7K b - - 0 1", 635 + 90 - 7},
    // Pieces on both sides: pawnless king table (e1, e8: 18; d4: 36; a8: 0). Queen against
    // rook: the queen side -200
    {"QueenAgainstRook", "k7/8/8/8/3K4/8/8/3Q3r w - - 0 1", 475 + 36 - 200},
    {"QueenAgainstRookBlackToMove", "k7/8/8/8/3K4/8/8/3Q3r b - - 0 1", -(475 + 36 - 200)},
    // Rook against a bishop: the bishop side +50
    {"RookAgainstBishop", "4kb2/8/8/8/8/8/8/R3K3 w - - 0 1", 205 + 18 - 18 - 50},
    // Rook against a knight 7 from its king: +50 - 15 x 7; at distance 2 no penalty
    {"RookAgainstStrayKnight", "k7/8/8/8/8/8/8/1R2K2n w - - 0 1", 210 + 18 - (50 - 105)},
    {"RookAgainstNearKnight", "k7/8/2n5/8/8/8/8/1R2K3 w - - 0 1", 210 + 18 - 50},
    // Rook and minor against rook: the defender +250 (knight), +150 (bishop)
    {"RookKnightAgainstRook", "r3k3/8/8/8/8/8/8/RN2K3 w - - 0 1", 315 + 18 - 18 - 250},
    {"RookBishopAgainstRook", "r3k3/8/8/8/8/8/8/R1B1K3 w - - 0 1", 320 + 18 - 18 - 150},
};

TEST(EndgamePawnless, MatesAndBalances) {
    Position pos;
    expect_results(pos, pawnless_cases, std::size(pawnless_cases));
}

// ---------------------------------------------------------------------------------------
// King and pawns against a bare king: no runaway, so the result is the rule's value alone
// ---------------------------------------------------------------------------------------

const ResultCase king_pawn_cases[] = {
    // The defender in front, the attacker behind: K rank 1 <= r 3 < defender rank, far from e8
    {"DefenderInFront", "8/8/4k3/8/4P3/8/4K3/8 w - - 0 1", 0},
    {"DefenderInFrontBlackToMove", "8/8/4k3/8/4P3/8/4K3/8 b - - 0 1", 0},
    {"BlackPawnDefenderInFront", "8/4k3/8/4p3/8/4K3/8/8 b - - 0 1", 0},
    // King on the sixth beside a pawn on the fifth: 25 x 4 + 300 + 18 - distance_sum(e6, e8) 2
    {"KingOnSixthWins", "4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 416},
    {"KingOnSixthWinsBlackToMove", "4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", -416},
    // Opposition two squares ahead: the king's side to move with K rank 3 <= r + 1 holds;
    // the defender to move needs K rank <= r = 2, so 50 + 18 - distance_sum(e4, e8) 4
    {"OppositionAttackerToMove", "8/8/4k3/8/4K3/4P3/8/8 w - - 0 1", 0},
    {"OppositionDefenderToMove", "8/8/4k3/8/4K3/4P3/8/8 b - - 0 1", -64},
    // A knight's jump ahead with the defender to move and K rank = r + 1 holds; with the
    // attacker to move the last test fails (K rank 3 > r 2): 50 + 14
    {"KnightJumpDefenderToMove", "8/8/3k4/8/4K3/4P3/8/8 b - - 0 1", 0},
    {"KnightJumpAttackerToMove", "8/8/3k4/8/4K3/4P3/8/8 w - - 0 1", 64},
    // Rook pawns: 5 x (K rank 4 + 2 x 3) + 18 - distance_sum to the corner 5
    {"HPawnWins", "4k3/8/8/5K2/7P/8/8/8 w - - 0 1", 63},
    {"APawnWins", "3k4/8/8/2K5/P7/8/8/8 w - - 0 1", 63},
    // The defender on the rook pawn's file ahead of it
    {"HPawnDefenderInCorner", "7k/8/8/8/7P/8/8/6K1 w - - 0 1", 0},
    // Pawns on two files: 600
    {"PawnsOnTwoFiles", "4k3/8/8/8/8/8/P6P/4K3 w - - 0 1", 600},
};

TEST(EndgameKingPawnAgainstKing, RuleValue) {
    Position pos;
    expect_results(pos, king_pawn_cases, std::size(king_pawn_cases));
}

// ---------------------------------------------------------------------------------------
// Pawn race
// ---------------------------------------------------------------------------------------

struct RaceCase {
    const char* name;
    const char* fen;
    int white_moves, black_moves;          // promo_moves as the passer evaluator finds them
    const char* white_queen_sq;            // promo_square
    const char* black_queen_sq;
    const char* white_last_passer;         // passer_square: the last passer examined
    const char* black_last_passer;
    int winner;                            // WHITE, BLACK or EMPTY
};

const RaceCase race_cases[] = {
    // 4 against 4, white to move queens first on a8 and hits the king on h8 along the rank
    {"QueenChecksTheKing", "7k/8/8/7p/P7/8/8/K7 w - - 0 1", 4, 4, "a8", "h1", "a4", "h5", WHITE},
    // Equal counts: the side to move queens. White's queen on a8 covers h1, but the black
    // king on g1 covers it too: no winner. Black to move queens on h1 and covers a8 alone.
    {"PromotionSquareDefended", "4K3/8/8/7p/P7/8/8/6k1 w - - 0 1", 4, 4, "a8", "h1", "a4", "h5", EMPTY},
    {"PromotionSquareCovered", "4K3/8/8/7p/P7/8/8/6k1 b - - 0 1", 4, 4, "a8", "h1", "a4", "h5", BLACK},
    // Two moves ahead after the mover's move is counted: decided without the board
    {"TwoMovesAhead", "4K3/8/8/7p/P7/8/8/6k1 w - - 0 1", 2, 4, "a8", "h1", "a4", "h5", WHITE},
    {"TwoMovesAheadForBlack", "4K3/8/8/7p/P7/8/8/6k1 b - - 0 1", 4, 2, "a8", "h1", "a4", "h5", BLACK},
    // The runaway on a4 is raced, not the slower h2 pawn examined last: with a4 gone the
    // queen on a8 reaches the king on a1 (a4 left standing would shut the file)
    {"TheRunawayItselfRaces", "7K/8/8/3p4/P7/8/7P/k7 w - - 0 1", 4, 4, "a8", "d1", "h2", "d5", WHITE},
    // A king on the queening square is never replaced by the queen: no winner (a queen on
    // a8 would otherwise cover h1 unopposed)
    {"EnemyKingOnQueeningSquare", "k7/8/8/P7/8/8/7p/4K3 w - - 0 1", 4, 4, "a8", "h1", "a5", "h2", EMPTY},
    {"OwnKingOnQueeningSquare", "K7/8/8/P6p/8/8/8/4k3 w - - 0 1", 4, 4, "a8", "h1", "a5", "h5", EMPTY},
};

TEST(EndgamePawnRace, WinnerOnTheTestBoard) {
    Position pos;
    SearchSettingsGuard settings;
    for (const RaceCase& c : race_cases) {
        SCOPED_TRACE(c.name);
        start_search_test(pos, c.fen);
        ev.promo_moves[WHITE] = uint8_t(c.white_moves), ev.promo_moves[BLACK] = uint8_t(c.black_moves);
        ev.promo_square[WHITE] = uint8_t(square_of(c.white_queen_sq));
        ev.promo_square[BLACK] = uint8_t(square_of(c.black_queen_sq));
        ev.passer_square[WHITE] = uint8_t(square_of(c.white_last_passer));
        ev.passer_square[BLACK] = uint8_t(square_of(c.black_last_passer));
        const BoardSnapshot before = take_snapshot(pos);
        EXPECT_EQ(pawn_race_winner(pos, pos.side_to_move), c.winner);
        EXPECT_EQ(snapshot_difference(before, take_snapshot(pos)), "");
    }
}

// A full evaluation of a pawn ending with a race leaves every board table as it was.
TEST(EndgamePawnRace, EvaluationLeavesTheBoardUnchanged) {
    Position pos;
    SearchSettingsGuard settings;
    for (const char* fen : {"7k/8/8/7p/P7/8/8/K7 w - - 0 1", "4K3/8/8/7p/P7/8/8/6k1 b - - 0 1",
                            "7K/8/8/3p4/P7/8/7P/k7 w - - 0 1"}) {
        SCOPED_TRACE(fen);
        start_search_test(pos, fen);
        const BoardSnapshot before = take_snapshot(pos);
        uint8_t exact;
        evaluate(pos, pos.side_to_move, 0, -INFINITE_SCORE, INFINITE_SCORE, &exact);
        EXPECT_EQ(exact, 1);
        EXPECT_EQ(snapshot_difference(before, take_snapshot(pos)), "");
    }
}

// ---------------------------------------------------------------------------------------
// Endings with pieces and pawns: rules that settle the result outright
// ---------------------------------------------------------------------------------------

const ResultCase settled_cases[] = {
    // A minor's worth without pawns against pawns never wins
    {"BishopAgainstPawn", "4k3/4p3/8/8/8/8/8/2B1K3 w - - 0 1", 0},
    // Wrong rook pawn (a8 light, bishop dark) with the defender in the corner: 10 for S
    {"WrongBishopCornerHeld", "k7/8/8/8/8/8/P7/2B1K3 w - - 0 1", 10},
    {"WrongBishopCornerHeldBlackToMove", "k7/8/8/8/8/8/P7/2B1K3 b - - 0 1", -10},
    // Black's h-pawn queens on light h1, the bishop is dark; the white king stands on h1
    {"BlackWrongBishopCornerHeld", "4kb2/7p/8/8/8/8/8/7K b - - 0 1", 10},
    {"BlackWrongBishopCornerHeldWhiteToMove", "4kb2/7p/8/8/8/8/8/7K w - - 0 1", -10},
    // Opposite bishops, one pawn: the light bishop on b7 covers d5 on the pawn's path
    {"OppositeBishopsCoverThePath", "7k/1b6/8/8/3P4/8/8/2B1K3 w - - 0 1", 10},
    {"OppositeBishopsCoverThePathBlackToMove", "7k/1b6/8/8/3P4/8/8/2B1K3 b - - 0 1", -10},
    // ... or the defending king stands on the path (d7); the bishop on h7 sees none of it
    {"OppositeBishopsKingOnThePath", "8/3k3b/8/8/3P4/8/8/2B1K3 w - - 0 1", 10},
    // Two wrong rook pawns on the a-file, the king on a8 stops both: 20
    {"OppositeBishopsTwoWrongRookPawns", "k7/8/8/P7/P7/8/8/2B1K2b w - - 0 1", 20},
};

TEST(EndgamePieceEnding, SettledResults) {
    Position pos;
    expect_results(pos, settled_cases, std::size(settled_cases));
}

// ---------------------------------------------------------------------------------------
// Scaling rules on a given eval_score
// ---------------------------------------------------------------------------------------

struct ScaleCase {
    const char* name;
    const char* fen;
    int white_score, black_score;  // eval_score before the rules
    int expected;                  // result for the side to move
};

const ScaleCase scale_cases[] = {
    // Rook and pawn against rook (white 80, black 40): black +20 for the pawn down, both /8
    // (10, 7); white + 2 x (10 - 8) to d8; black: d6 is 2 from d8, 2 x 2 - 20; + distance
    // e1-h8 7. 100 + 14 - (-2)
    {"RookPawnAgainstRook", "7r/8/3k4/8/3P4/8/8/R3K3 w - - 0 1", 80, 40, 116},
    {"RookPawnAgainstRookForBlack", "r3k3/8/8/3p4/8/3K4/8/7R b - - 0 1", 40, 80, 116},
    // The king on d8: no 2d - 20; rook on a6 (rank index 5) with r 3 <= 4: +10; distance
    // e1-a6 5. 100 + 14 - (7 + 5 + 10)
    {"RookPawnDefenderOnQueeningSquare", "3k4/8/r7/8/3P4/8/8/R3K3 w - - 0 1", 80, 40, 92},
    // The defender cut off three files away by the rook on c1: + 20 + 50 + 5 x 3. Black:
    // a6 is 3 from d8: 6 - 20; distance e1-a8 7. 100 + (14 + 85) - (7 - 14 + 7)
    {"RookPawnDefenderCutOff", "r7/8/k7/8/3P4/8/8/2R1K3 w - - 0 1", 80, 40, 199},
    // Rook ending with pawns on both sides, only white has a passer (a5): the rook on c1
    // between e and a: + 15 x 4; black +20 for the pawn down. 100 + 140 - 60
    {"RookEndingPasserCutOff", "7r/6p1/4k3/P7/8/8/6P1/2R3K1 w - - 0 1", 80, 40, 180},
    // Rook against a lone bishop without pawns: table e8 30 + 10 - distance 7; black 0
    {"RookAgainstBishop", "2b1k3/8/8/8/8/8/P7/R3K3 w - - 0 1", 80, 40, 305 + 33},
    // Opposite bishops, material within 150: the result is halved (arithmetic shift)
    {"OppositeBishopsEqual", "4k3/ppp2b2/8/8/8/8/PPP5/2B1K3 w - - 0 1", 61, 20, 20},
    {"OppositeBishopsEqualBlackToMove", "4k3/ppp2b2/8/8/8/8/PPP5/2B1K3 b - - 0 1", 61, 20, -21},
    {"OppositeBishopsPawnUp", "4k3/ppp2b2/8/8/8/8/PPPP4/2B1K3 b - - 0 1", 61, 20, -71},
    // Two pawns up: x 75 / 100, truncating toward zero (241 and -241)
    {"OppositeBishopsTwoPawnsUp", "4k3/pp3b2/8/8/8/8/PPPP4/2B1K3 w - - 0 1", 61, 20, 180},
    {"OppositeBishopsTwoPawnsUpBlackToMove", "4k3/pp3b2/8/8/8/8/PPPP4/2B1K3 b - - 0 1", 61, 20, -180},
    // Bishops of the same colour: unchanged
    {"SameColouredBishops", "4k3/ppp1b3/8/8/8/8/PPP5/2B1K3 w - - 0 1", 61, 20, 41},
    // Opposite bishops, a rook pawn: the bishop on b7 stands beside a6 and a8, so it does
    // not hold the path; the king on h1 is far. Halved: (100 + 40) / 2. From c8 it holds a6.
    {"OppositeBishopsBesideTheRookPawnsPath", "8/1b6/8/8/P7/8/8/2B1K2k w - - 0 1", 60, 20, 70},
    {"OppositeBishopsRookPawnPathHeld", "2b5/8/8/8/P7/8/8/2B1K2k w - - 0 1", 60, 20, 10},
    // Bishop and pawns against a bare king: pawns on two files, +200. 520 + 240
    {"BishopAndPawnsOnTwoFiles", "4k3/8/8/8/8/8/P5P1/2B1K3 w - - 0 1", 80, 40, 760},
    // A rook pawn with the bishop of its queening square: +200 against a bare king (420 +
    // 240), nothing when the defender has pawns (320 + 40)
    {"RightRookPawn", "k7/8/8/8/8/8/P7/3BK3 w - - 0 1", 80, 40, 660},
    {"RightRookPawnAgainstPawns", "k7/7p/8/8/8/8/P7/3BK3 w - - 0 1", 80, 40, 360},
    // The wrong rook pawn with the defending king far from its path: halved, (420 + 40) / 2
    {"WrongRookPawnDefenderAway", "7k/8/8/8/8/8/P7/2B1K3 w - - 0 1", 80, 40, 230},
    {"WrongRookPawnDefenderAwayBlackToMove", "7k/8/8/8/8/8/P7/2B1K3 b - - 0 1", 80, 40, -230},
};

TEST(EndgameScaling, RulesOnAGivenScore) {
    Position pos;
    SearchSettingsGuard settings;
    for (const ScaleCase& c : scale_cases) {
        SCOPED_TRACE(c.name);
        start_search_test(pos, c.fen);
        const int side = pos.side_to_move, o = side ^ 1;
        evaluate_pawns(pos);
        build_king_maps(pos);
        build_piece_map(pos, side);
        build_piece_map(pos, o);
        ev.eval_score[WHITE] = int16_t(c.white_score), ev.eval_score[BLACK] = int16_t(c.black_score);
        ev.last_positional = int16_t(ev.eval_score[side] - ev.eval_score[o]);
        EXPECT_EQ(scale_piece_ending(pos, side, pos.material[side] - pos.material[o] + ev.last_positional), c.expected);
    }
}

// Opposite bishops: last_positional is scaled with the result.
TEST(EndgameScaling, OppositeBishopsScaleThePositionalPart) {
    Position pos;
    SearchSettingsGuard settings;
    start_search_test(pos, "4k3/pp3b2/8/8/8/8/PPPP4/2B1K3 w - - 0 1");
    evaluate_pawns(pos);
    ev.eval_score[WHITE] = 61, ev.eval_score[BLACK] = 20;
    ev.last_positional = 41;
    scale_piece_ending(pos, WHITE, 200 + 41);
    EXPECT_EQ(ev.last_positional, 30);
}

// ---------------------------------------------------------------------------------------
// The lazy bound of endings with pieces and pawns
// ---------------------------------------------------------------------------------------

// Queen and two pawns against rook and two pawns, symmetric pawns, the engine white to move.
// Bonuses: white 3 + 7 (queen) + min(35, (3320 - 525) / 40); black (6 - 2) x 5 = 20. Kings
// on e1 / e8: -20 each. Black's pieces 475 short with two white pawns: -475 / 6 = -79.
// lazy = 475 + (45 - 20) - (20 - 20 - 79) = 579.
TEST(EndgameLazyBound, ReturnsTheBoundOutsideTheWindow) {
    Position pos;
    SearchSettingsGuard settings;
    const char* fen = "r3k3/pp6/8/8/8/8/PP6/Q3K3 w - - 0 1";
    const struct {
        const char* name;
        int alpha, beta;
        int expected;  // -1: a full evaluation
    } cases[] = {
        {"AboveBeta", 300, 400, 579 - 75},
        {"BelowAlpha", 700, 800, 579 + 75},
        {"InsideTheMargin", 500, 600, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_search_test(pos, fen);
        uint8_t exact = 0xAA;
        const int score = evaluate(pos, WHITE, 0, c.alpha, c.beta, &exact);
        if (c.expected >= 0) {
            EXPECT_EQ(score, c.expected);
            EXPECT_EQ(exact, 0);
            EXPECT_EQ(score_entry(pos).flags, SCORE_ENTRY_EMPTY);
        } else {
            EXPECT_EQ(exact, 1);
            EXPECT_NE(score_entry(pos).flags, SCORE_ENTRY_EMPTY);
        }
    }
}

}  // namespace
