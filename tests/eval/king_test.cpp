// SPDX-License-Identifier: GPL-3.0-or-later
// King safety: the value of one king worked out by hand from its shelter, back rank, zone
// attacks, flight squares and discovered threats, with the Style option and tropism; the
// quick estimate of the lazy bound; the castling flags and the development terms. The
// shelter figures and tropism counters are given per row, so each row shows the king rules
// alone.
#include <gtest/gtest.h>

#include "eval/eval.h"
#include "search/search.h"
#include "shell/shell.h"
#include "support/engine_tables.h"
#include "support/search_state.h"

namespace {

// Runs what a full evaluation does before king safety: pawn structure, attack maps, and the
// piece terms that set the bishop colours, the heavies on the seventh and the tropism.
void prepare_king_safety(Position& pos, const char* fen) {
    start_search_test(pos, fen);
    ev.eval_side = pos.side_to_move;
    for (int c = 0; c < 2; c++) {
        ev.pawn_score[c] = ev.passer_score[c] = ev.mobility_count[c] = ev.threat_score[c] = ev.space_score[c] = 0;
        ev.king_attack[c] = 0, ev.king_danger_flag[c] = ev.hanging_pieces[c] = ev.weak_pawns[c] = 0;
        ev.king_danger_estimate[c] = 0;
    }
    reset_king_tropism();
    evaluate_pawns(pos);
    build_king_maps(pos);
    build_piece_map(pos, pos.side_to_move);
    build_piece_map(pos, pos.side_to_move ^ 1);
    reset_piece_flags();
    for (int c = 0; c < 2; c++) {
        for (int i = pos.piece_count[c]; i >= 1; i--) {
            const int s = pos.piece_list[c][i], t = pos.board_piece[s];
            t == KNIGHT   ? knight_term(pos, s)
            : t == BISHOP ? bishop_term(pos, s)
            : t == ROOK   ? rook_term(pos, s)
                          : queen_term(pos, s);
        }
    }
}

struct KingCase {
    const char* name;
    const char* fen;
    int color;                   // the king scored
    int kingside, queenside;     // its shelter figures
    int tropism;                 // its tropism counter
    uint8_t solid, risky, engine;
    int expected;                // king_safety_term
    int attacks;                 // added to king_attack of the enemy
    int danger_flag;             // king_danger_flag of the king's colour
};

constexpr uint8_t W = WHITE, B = BLACK;

const KingCase king_cases[] = {
    // No enemy queen: king table e4 20. Zone: d5 hit by the queen and the c6 pawn, defended
    // by the king alone: 1 + 8 and one attack; e5, f5 hit by the queen: 1 each; flight
    // squares remain. 20 + 11 / -2 - 10
    {"QueenAndPawnOnZoneSquare", "4k3/8/2p5/q7/4K3/8/8/8 w - - 0 1", W, 0, 0, 0, 0, 0, W, 5, 1, 1},
    // A knight (or pawn) of white's covers d5: 1 + 1 + 1 only, no attack. 20 + 3 / -2
    {"ZoneSquareDefendedByKnight", "4k3/8/2p5/q7/4K3/2N5/8/8 w - - 0 1", W, 0, 0, 0, 0, 0, W, 19, 0, 0},
    {"ZoneSquareDefendedByPawn", "4k3/8/2p5/q7/2P1K3/8/8/8 w - - 0 1", W, 0, 0, 0, 0, 0, W, 19, 0, 0},
    // Rook d8 and knight c3 on d1, beside the king on an edge square: 1 + 6, one attack; d2
    // and e2 hit once. e1 -20 + 9 / -2 - 10
    {"RookBesideKingOnTheEdge", "3rk3/8/8/8/8/2n5/8/4K3 w - - 0 1", W, 0, 0, 0, 0, 0, W, -34, 1, 0},
    // King e3: rook d8 and knight b4 on d3, not an edge square: 1 + 3; d4, d2 once. 10 + 6 / -2 - 10
    {"RookBesideKingInTheField", "3rk3/8/8/8/1n6/4K3/8/8 w - - 0 1", W, 0, 0, 0, 0, 0, W, -3, 1, 0},
    // Bishop h2 and knight g6 on f4, diagonal to the king: 1 + 2, no attack. 10 + 3 / -2
    {"BishopDiagonalToKing", "4k3/8/6n1/8/8/4K3/7b/8 w - - 0 1", W, 0, 0, 0, 0, 0, W, 9, 0, 0},
    // A rook behind its own knight aims at the king: one attack, -8, -10. Zone d2, f2 hit by
    // the knight. -20 + 2 / -2 - 8 - 10
    {"DiscoveredThreat", "4r1k1/8/8/8/4n3/8/8/4K3 w - - 0 1", W, 0, 0, 0, 0, 0, W, -39, 1, 0},
    // Enemy queen and rook (two pieces): -exposure(h1) 2 x 1; phase 2, g2 and h2 hold pawns:
    // back rank -(4 + 4 x 2); boxed in by the g1 rook: no flight square, c = 1: -(1 + 0)
    {"BackRankNoFlight", "r2qk3/8/8/8/8/8/6PP/6RK w - - 0 1", W, 0, 0, 0, 0, 0, W, -15, 0, 0},
    {"BackRankWithFlight", "r2qk3/8/8/8/8/8/6PP/R6K w - - 0 1", W, 0, 0, 0, 0, 0, W, -14, 0, 0},
    // Castled king g1 behind f2 g2 h2 against queen, rook and knight (three pieces):
    // -2 x 2, back rank -(4 + 4 x 2), c = 0. Tropism 5: (7 x 19) >> 4 = 8
    {"CastledKing", "r2q2k1/5ppp/2n5/8/8/8/5PPP/5RK1 w - - 0 1", W, 0, 0, 5, 0, 0, W, -24, 0, 0},
    // Style solid with the engine white (or risky with the engine black): c += p - 1 = 2,
    // 3 x 2 / -2 = -3, and the tropism doubled to 10: (27 x 19) >> 4 = 32
    {"CastledKingSolidOwnKing", "r2q2k1/5ppp/2n5/8/8/8/5PPP/5RK1 w - - 0 1", W, 0, 0, 5, 1, 0, W, -51, 0, 0},
    {"CastledKingRiskyEnemyKing", "r2q2k1/5ppp/2n5/8/8/8/5PPP/5RK1 w - - 0 1", W, 0, 0, 5, 0, 1, B, -51, 0, 0},
    {"CastledKingRiskyOwnKing", "r2q2k1/5ppp/2n5/8/8/8/5PPP/5RK1 w - - 0 1", W, 0, 0, 5, 0, 1, W, -24, 0, 0},
    // The same for black, mirrored
    {"BlackCastledKing", "5rk1/5ppp/8/8/8/2N5/5PPP/R2Q2K1 b - - 0 1", B, 0, 0, 5, 0, 0, B, -24, 0, 0},
    {"BlackCastledKingSolidOwnKing", "5rk1/5ppp/8/8/8/2N5/5PPP/R2Q2K1 b - - 0 1", B, 0, 0, 5, 1, 0, B, -51, 0, 0},
    // Without the g2 pawn: no light bishop on either side, c += 3; g2 is now a flight square
    // and the back rank is open. -4 + 3 x 3 / -2
    {"CastledKingHoleOnG2", "r2q2k1/5ppp/2n5/8/8/8/5P1P/5RK1 w - - 0 1", W, 0, 0, 0, 0, 0, W, -8, 0, 0},
    // ... a black light-squared bishop makes it c += 5 (the bishop on b7 does not reach the
    // zone past c6); -4 + 3 x 5 / -2. Black's pieces: q, r, n, b (four): -2 x 3, weight 3
    {"CastledKingHoleOnG2EnemyBishop", "r2q2k1/1b3ppp/2n5/8/8/8/5P1P/5RK1 w - - 0 1", W, 0, 0, 0, 0, 0, W, -13, 0, 0},
    // Shelter figures weigh in by the enemy's piece count: 6 x 3 / -2 = -9
    {"CastledKingShelter", "r2q2k1/5ppp/2n5/8/8/8/5PPP/5RK1 w - - 0 1", W, 6, 0, 0, 0, 0, W, -25, 0, 0},
};

TEST(KingSafety, WorkedOutByHand) {
    Position pos;
    SearchSettingsGuard settings;
    for (const KingCase& c : king_cases) {
        SCOPED_TRACE(c.name);
        style_solid = c.solid, style_risky = c.risky;
        prepare_king_safety(pos, c.fen);
        ev.engine_color = c.engine;
        ev.kingside_shelter[c.color] = uint8_t(c.kingside), ev.queenside_shelter[c.color] = uint8_t(c.queenside);
        ev.king_tropism[c.color] = int16_t(c.tropism);
        EXPECT_EQ(king_safety_term(pos, c.color), c.expected);
        EXPECT_EQ(ev.king_attack[c.color ^ 1], c.attacks);
        EXPECT_EQ(ev.king_danger_flag[c.color], c.danger_flag);
    }
}

// The danger factor stops at 29 from a count of 24 up, however large the count grows: a
// count is never cut to a byte.
TEST(KingSafety, DangerPenaltyTables) {
    const struct {
        int tropism, danger, expected;
    } cases[] = {
        {0, 500, 0},          // no tropism, no penalty
        {4, 6, 5 * 20 >> 4},  // 6
        {26, 24, 140 * 29 >> 4},
        {26, 31, 140 * 29 >> 4},
        {100, 130, 140 * 29 >> 4},  // 130 does not wrap
        {25, 300, 132 * 29 >> 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(king_danger_penalty(c.tropism, c.danger), c.expected) << c.tropism << " " << c.danger;
}

// A king that could castle at the root but no longer can costs 50 while the enemy queen and
// two more pieces are on; the development flag goes with the castling chance. Shelter
// figures of 30 keep the centre figure below both wings, so nothing else moves.
TEST(KingSafety, LostCastlingCosts50) {
    Position pos;
    SearchSettingsGuard settings;
    const char* fen = "r3k2r/pppq1ppp/2n2n2/8/8/2NQ1N2/PPPP1PPP/R3K2R w KQkq - 0 1";
    for (int color : {WHITE, BLACK}) {
        SCOPED_TRACE(color);
        prepare_king_safety(pos, fen);
        ASSERT_EQ(ev.root_castling[color], 1);
        ev.kingside_shelter[color] = ev.queenside_shelter[color] = 30;
        const int can_castle = king_safety_term(pos, color);
        EXPECT_EQ(ev.development_flag[color], 1);
        const int rank = color == WHITE ? 0 : 56;
        pos.square_move_count[rank + 0] = pos.square_move_count[rank + 7] = 1;  // both rooks have moved
        EXPECT_EQ(king_safety_term(pos, color), can_castle - 50);
        EXPECT_EQ(ev.development_flag[color], 0);
    }
}

// The quick estimate: shelter x 5 / 3 on a wing, p + 5 (+4 per missing d2/e2 pawn) in the
// centre, times the piece-count weight, halved, minus exposure x (p - 1).
TEST(KingSafety, DangerEstimate) {
    Position pos;
    SearchSettingsGuard settings;
    const struct {
        const char* name;
        const char* fen;
        int kingside;  // white's figure
        int white, black;
    } cases[] = {
        // p = 7: (5 x 12) / -2 - 8 x 6 for both kings
        {"Start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, -78, -78},
        // e2 missing for white: v = 16, (5 x 16) / -2 - 48
        {"OpenEFile", "rnbqkbnr/pppppppp/8/8/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1", 0, -88, -78},
        // White castled, shelter 6: v = 10, (3 x 10) / -2 - 2 x 2; black faces no queen
        {"CastledAgainstThreePieces", "r2q2k1/5ppp/2n5/8/8/8/5PPP/5RK1 w - - 0 1", 6, -19, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare_king_safety(pos, c.fen);
        ev.kingside_shelter[WHITE] = uint8_t(c.kingside);
        king_danger_estimate_term(pos);
        EXPECT_EQ(ev.king_danger_estimate[WHITE], c.white);
        EXPECT_EQ(ev.king_danger_estimate[BLACK], c.black);
    }
}

// Development terms: 6 per minor piece at home while castling lies ahead (doubled once the
// queen has gone with two or more at home), and 20 for a centre pawn blocked on its square.
TEST(KingSafety, DevelopmentTerms) {
    Position pos;
    SearchSettingsGuard settings;
    const struct {
        const char* name;
        const char* fen;
        int color;
        int flag, expected;
    } cases[] = {
        {"StartPosition", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", W, 1, -24},
        {"QueenOut", "rnbqkbnr/pppp1ppp/8/4p3/4P3/5Q2/PPPP1PPP/RNB1KBNR b KQkq - 0 1", W, 1, -48},
        {"BlockedEPawn", "rnbqkbnr/pppppppp/8/8/8/4N3/PPPPPPPP/R1BQKBNR w KQkq - 0 1", W, 1, -38},
        {"BlackBlockedEPawn", "rnbqkb1r/pppppppp/4n3/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", B, 1, -38},
        // Without the enemy queen the flag stays down: only the blocked pawn counts
        {"NoEnemyQueen", "rnb1kbnr/pppppppp/8/8/8/4N3/PPPPPPPP/R1BQKBNR w KQkq - 0 1", W, 0, -20},
        // Castling rights gone at the root: no flag
        {"NoCastlingRights", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w kq - 0 1", W, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare_king_safety(pos, c.fen);
        king_safety_term(pos, c.color);
        EXPECT_EQ(ev.development_flag[c.color], c.flag);
        ev.eval_score[c.color] = 0;
        development_term(pos, c.color);
        EXPECT_EQ(ev.eval_score[c.color], c.expected);
    }
}

}  // namespace

namespace {

// A whole middle-game evaluation, term by term: queen and knight each, no pawns, kings on
// g1 and g8 (phase 2: 2630 of piece material). White's terms, black's mirror them:
//   space: knight f3 3 + targets e1 g1 d2 h2 1, d4 3, h4 1, e5 4, g5 2 = 17; queen d1 1 +
//     d2..d8 (1 3 3 4 4 2 2) + c1 b1 a1 + e1 f1 g1 + c2 b3 a4 + e2 1, f3 3 = 33: 50;
//   mobility: knight 8 + queen 18 / 2, doubled: 34; pieces: knight square 3 + 1 (the queen
//     defends it), queen square d1 0: 4;
//   threats: the queens attack each other, undefended: -2 x 2, and -12 more for the side
//     to move, whose queen hangs;
//   king safety: shelter 44 (f 2 + 1, g 12 + 4, h 12 + 4, three bare files 9), +2 no f2
//     pawn, +3 the g2 hole without light bishops: 49, weighed with two enemy pieces:
//     -(49 + 24), exposure -2 x 1: -75; no tropism;
//   centre: e5 (knight f3 alone) for white, e4 (knight f6 alone) for black: 3 each.
// White to move: 0 and 12; bonuses 3 + 7 (queen, engine) against 0: -12 + 10.
TEST(EvalBreakdown, QueensAndKnights) {
    Position pos;
    SearchSettingsGuard settings;
    const struct {
        const char* fen;
        int threat_mover, threat_other;
    } cases[] = {
        {"3q2k1/8/5n2/8/8/5N2/8/3Q2K1 w - - 0 1", -16, -4},
        {"3q2k1/8/5n2/8/8/5N2/8/3Q2K1 b - - 0 1", -16, -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        start_search_test(pos, c.fen);
        const int side = pos.side_to_move, o = side ^ 1;
        uint8_t exact;
        EXPECT_EQ(evaluate(pos, side, 0, -INFINITE_SCORE, INFINITE_SCORE, &exact), -2);
        EXPECT_EQ(exact, 1);
        EXPECT_EQ(ev.game_phase, 2);
        EXPECT_EQ(ev.eval_threat, 31);
        EXPECT_EQ(ev.eval_bonus[side], 10);
        EXPECT_EQ(ev.eval_bonus[o], 0);
        EXPECT_EQ(ev.threat_score[side], c.threat_mover);
        EXPECT_EQ(ev.threat_score[o], c.threat_other);
        for (int color : {WHITE, BLACK}) {
            SCOPED_TRACE(color);
            EXPECT_EQ(ev.pawn_score[color], 0);
            EXPECT_EQ(ev.passer_score[color], 0);
            EXPECT_EQ(ev.space_score[color], 50);
            EXPECT_EQ(ev.mobility_count[color], 34);
            EXPECT_EQ(ev.piece_score[color], 4);
            EXPECT_EQ(ev.king_safety[color], -75);
            EXPECT_EQ(ev.king_attack[color], 0);
            EXPECT_EQ(ev.king_tropism[color], 0);
            EXPECT_EQ(ev.hanging_pieces[color], 1);
        }
        EXPECT_EQ(ev.eval_score[side], -75 - 16 + 4 + 50 + 34 + 3);
        EXPECT_EQ(ev.eval_score[o], -75 - 4 + 4 + 50 + 34 + 3);
    }
}

}  // namespace

namespace {

// A king under attack, term by term. White: K g1, Q a1, N b1; black: K g8, Q h4, N g4.
//   White's king: shelter 44, +2 (no f2 pawn), +3 (the g2 hole): 49; zone: h1 hit by the
//     queen 1, f2 and h2 hit by queen and knight with only the king defending: 1 + 8 each,
//     two attacks: c = 68. -2 - (68 + 34) - 10 for the attacks; tropism 2 (knight at 3) +
//     4 (queen one file away) + 3 (own queen six files away) = 9: (22 x 29) >> 4 = 39.
//     -153, and king_attack of black 2, tripled: 6; white's king-danger flag set.
//   Black's king: 49 likewise (the g7 hole is dark, no dark bishops); g7 and h8 hit by the
//     queen on the long diagonal: c = 51. -2 - (51 + 25) = -78.
//   Space: queen a1 1 + a2..a8 11 + b1 1 + b2..h8 19, knight b1 1 + a3 1, c3 3, d2 1: 38;
//     black: queen h4 2 + h3 h2 h1 6 + h5..h8 4 + g3 f2 e1 6 + g5 f6 e7 d8 6 + g4 2, knight
//     g4 2 + e3 4, e5 3, f2 2, f6 3, h2 2, h6 1: 43.
//   Mobility: (3 + 15 / 2) x 2 = 20; (6 + 15 / 2) x 2 = 26. Pieces: knight b1 -15 + 1
//     (defended), queen a1 -9: -23; knight g4 4 + 1, queen h4 0: 5. Centre: d4 for white.
// White to move: -115 against 2, bonuses 10: -107.
TEST(EvalBreakdown, KingUnderAttack) {
    Position pos;
    SearchSettingsGuard settings;
    start_search_test(pos, "6k1/8/8/8/6nq/8/8/QN4K1 w - - 0 1");
    uint8_t exact;
    EXPECT_EQ(evaluate(pos, WHITE, 0, -INFINITE_SCORE, INFINITE_SCORE, &exact), -107);
    EXPECT_EQ(ev.eval_threat, 31);  // white's king-danger flag
    const struct {
        const char* term;
        int white, black, got_white, got_black;
    } rows[] = {
        {"king safety", -153, -78, ev.king_safety[WHITE], ev.king_safety[BLACK]},
        {"king attack", 0, 6, ev.king_attack[WHITE], ev.king_attack[BLACK]},
        {"king danger flag", 1, 0, ev.king_danger_flag[WHITE], ev.king_danger_flag[BLACK]},
        {"tropism", 9, 0, ev.king_tropism[WHITE], ev.king_tropism[BLACK]},
        {"space", 38, 43, ev.space_score[WHITE], ev.space_score[BLACK]},
        {"mobility", 20, 26, ev.mobility_count[WHITE], ev.mobility_count[BLACK]},
        {"pieces", -23, 5, ev.piece_score[WHITE], ev.piece_score[BLACK]},
        {"threats", 0, 0, ev.threat_score[WHITE], ev.threat_score[BLACK]},
        {"pawns", 0, 0, ev.pawn_score[WHITE], ev.pawn_score[BLACK]},
        {"bonuses", 10, 0, ev.eval_bonus[WHITE], ev.eval_bonus[BLACK]},
        {"positional", -153 - 23 + 38 + 20 + 3, 6 - 78 + 5 + 43 + 26, ev.eval_score[WHITE], ev.eval_score[BLACK]},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.got_white, r.white) << r.term;
        EXPECT_EQ(r.got_black, r.black) << r.term;
    }
}

}  // namespace
