// SPDX-License-Identifier: GPL-3.0-or-later
// Attack maps and line records: attack words with their kind bits, king zones, safe
// mobility and space, pins and their penalties, discovered attacks and battery x-rays, each
// worked out by hand on a small position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "support/board_helpers.h"
#include "eval/term_setup.h"

namespace {

enum Record { WHITE_MAP, BLACK_MAP, SAFE_MOBILITY, PIN_INFO, PIN_PENALTY, DISCOVERY, XRAY };

int read_record(Position& pos, Record r, int sq) {
    switch (r) {
        case WHITE_MAP: return attack_word(WHITE, sq);
        case BLACK_MAP: return attack_word(BLACK, sq);
        case SAFE_MOBILITY: return ev.safe_mobility[sq];
        case PIN_INFO: return ev.pin_info[sq];
        case PIN_PENALTY: return pin_penalty(pos, sq);
        case DISCOVERY: return ev.discovery_threat[sq];
        case XRAY: return ev.xray_support[sq];
    }
    return -1;
}

struct RecordCase {
    const char* name;
    const char* fen;
    Record record;
    const char* square;
    int expected;
};

const RecordCase record_cases[] = {
    // d1 is reached by the king on e1, the rook on a1 and the knight on c3
    {"ThreeKindsOnOneSquare", "4k3/8/8/8/8/2N5/8/R3K3 w - - 0 1", WHITE_MAP, "d1",
     3 | ATTACK_KING | ATTACK_ROOK | ATTACK_KNIGHT},
    // The rook's rank walk marks its own king (a defended square) and nothing beyond it
    {"OwnPieceIsDefended", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", WHITE_MAP, "e1", 1 | ATTACK_ROOK},
    {"NothingMarkedBehindOwnPiece", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", WHITE_MAP, "g1", 0},
    {"BlackQueenAndKing", "3qk3/8/8/8/8/8/8/4K3 b - - 0 1", BLACK_MAP, "d7", 2 | ATTACK_KING | ATTACK_QUEEN},
    // Knight on c3: eight targets, less e2 (own pawn) and b5, d5 (the c6 pawn's)
    {"KnightSafeSquares", "4k3/8/2p5/8/8/2N5/4P3/4K3 w - - 0 1", SAFE_MOBILITY, "c3", 5},
    // Rook on a1: b1, c1, d1 and the own king's square e1 (any piece but an own pawn
    // counts); a2 holds an own pawn
    {"RookSafeSquaresCountOwnPieces", "4k3/8/8/8/8/8/P7/R3K3 w - - 0 1", SAFE_MOBILITY, "a1", 4},
    // A rear rook defends the front rook, and the squares beyond it only through the front one
    {"RearRookDefendsFrontRook", "7k/8/N7/8/8/8/R7/R6K w - - 0 1", WHITE_MAP, "a2", 1 | ATTACK_ROOK},
    {"BeyondFrontRookOnlyOnce", "7k/8/N7/8/8/8/R7/R6K w - - 0 1", WHITE_MAP, "a4", 1 | ATTACK_ROOK},
    {"RookBatteryXray", "7k/8/N7/8/8/8/R7/R6K w - - 0 1", XRAY, "a6", 1 | ATTACK_ROOK},
    {"QueenBehindBishopXray", "7k/8/8/8/3N4/8/1B6/Q6K w - - 0 1", XRAY, "d4", 1 | ATTACK_QUEEN},
    {"BishopBehindQueenXray", "7k/8/8/8/3N4/8/1Q6/B6K w - - 0 1", XRAY, "d4", 1 | ATTACK_BISHOP},
    {"BishopBehindBishopNoXray", "7k/8/8/8/3N4/8/1B6/B6K w - - 0 1", XRAY, "d4", 0},
    // Slider lines end at their first piece each way and never run over the board's edge:
    // the h3 rook's rank stops at the b3 knight, the d4 rook's file at both d-pawns, and the
    // h4 bishop's diagonals reach d8 and the own king on e1
    {"RankEndsAtFirstPiece", "4k3/8/8/8/8/1n5R/8/4K3 w - - 0 1", WHITE_MAP, "b3", 1 | ATTACK_ROOK},
    {"RankNothingBeyondFirstPiece", "4k3/8/8/8/8/1n5R/8/4K3 w - - 0 1", WHITE_MAP, "a3", 0},
    {"FileUpToEnemyPawn", "3k4/3p4/8/8/3R4/8/3P4/4K3 w - - 0 1", WHITE_MAP, "d7", 1 | ATTACK_ROOK},
    {"FileNothingBeyondOwnPawn", "3k4/3p4/8/8/3R4/8/3P4/4K3 w - - 0 1", WHITE_MAP, "d1", 1 | ATTACK_KING},
    {"DiagonalToTheEdge", "4k3/8/8/8/7B/8/8/4K3 w - - 0 1", WHITE_MAP, "d8", 1 | ATTACK_BISHOP},
    {"DiagonalDefendsOwnKing", "4k3/8/8/8/7B/8/8/4K3 w - - 0 1", WHITE_MAP, "e1", 1 | ATTACK_BISHOP},
    {"DiagonalDoesNotWrap", "4k3/8/8/8/7B/8/8/4K3 w - - 0 1", WHITE_MAP, "a4", 0},
    // A bishop pinning a knight to its king; a pawn guard lightens the penalty
    {"KnightPinnedToKing", "4k3/8/2n5/1B6/8/8/8/4K3 w - - 0 1", PIN_INFO, "c6", KING},
    {"PinnedKnightUnguarded", "4k3/8/2n5/1B6/8/8/8/4K3 w - - 0 1", PIN_PENALTY, "c6", -30},
    {"PinnedKnightPawnGuard", "4k3/1p6/2n5/1B6/8/8/8/4K3 w - - 0 1", PIN_PENALTY, "c6", -10},
    // Pinned by the bishop to the king and exposed by the rook in front of the c8 bishop:
    // the pin to the king is what stays, whichever slider is walked first
    {"PinOverridesExposedRecord", "2b1k3/8/2n5/1B6/8/8/8/2R1K3 w - - 0 1", PIN_INFO, "c6", KING},
    {"PinOverridesExposedRecordBlack", "2r1k3/8/8/8/1b6/2N5/8/2B1K3 b - - 0 1", PIN_INFO, "c3", KING},
    // A rook does not look through an enemy rook on its file
    {"RookStopsAtEnemyRook", "q6k/8/8/r7/8/8/8/R6K w - - 0 1", PIN_INFO, "a5", 0},
    {"RookStopsAtEnemyRookMap", "q6k/8/8/r7/8/8/8/R6K w - - 0 1", WHITE_MAP, "a6", 0},
    // ... but through an enemy knight it does
    {"RookPinsKnightToQueen", "q6k/8/8/n7/8/8/8/R6K w - - 0 1", PIN_INFO, "a5", QUEEN},
    // An enemy pawn on the diagonal is looked through
    {"EnemyPawnPinned", "7k/8/8/4q3/8/2p5/8/B6K w - - 0 1", PIN_INFO, "c3", QUEEN},
    // A pawn on the rook's own file stops it, one on its rank does not
    {"PawnOnRookFileStops", "q6k/8/8/p7/8/8/8/R6K w - - 0 1", PIN_INFO, "a5", 0},
    {"PawnOnRookRankPinned", "7k/8/8/R2p2q1/8/8/8/7K w - - 0 1", PIN_INFO, "d5", QUEEN},
    // A queen sees no x-ray through an enemy rook on its file
    {"QueenStopsAtEnemyRookOnFile", "4k3/8/8/8/4r3/8/8/4Q1K1 w - - 0 1", PIN_INFO, "e4", 0},
    // On a diagonal the queen stops at an enemy bishop but looks through an enemy rook
    {"QueenStopsAtEnemyBishopOnDiagonal", "8/8/8/4k3/8/2b5/8/Q3K3 w - - 0 1", PIN_INFO, "c3", 0},
    {"QueenPinsRookOnDiagonal", "8/8/8/4k3/8/2r5/8/Q3K3 w - - 0 1", PIN_INFO, "c3", KING},
    // A knight in front of the white rook uncovers an attack on the black queen
    {"DiscoveredAttackOnQueen", "q6k/8/8/8/N7/8/8/R6K w - - 0 1", DISCOVERY, "a8", ROOK},
    {"NoDiscoveryOnCheaperPiece", "n6k/8/8/8/N7/8/8/R6K w - - 0 1", DISCOVERY, "a8", 0},
    // A piece exposed in front of one not worth more than the slider: the square behind is
    // kept (plus one, so that a1 cannot pass for a piece type) with the slider's type
    {"ExposedPieceBehindOnA2", "7k/8/8/3b4/8/1N6/B7/6K1 b - - 0 1", PIN_INFO, "b3", PIN_BEHIND_BASE * (8 + 1) + BISHOP},
    {"ExposedPieceBehindOnA1", "7k/8/8/8/3b4/2N5/8/B6K b - - 0 1", PIN_INFO, "c3", PIN_BEHIND_BASE * (0 + 1) + BISHOP},
    // The bishop behind on a1 is defended by the king on b1 and attacked by nothing: no
    // penalty (read as a pin to a bishop it would cost 8)
    {"BehindOnA1DefendedCostsNothing", "7k/8/8/8/3b4/2N5/8/BK6 b - - 0 1", PIN_PENALTY, "c3", 0},
    // Attacked by the a8 rook and undefended: the penalty of the piece behind, a bishop
    {"BehindOnA1AttackedCostsBishop", "r6k/8/8/8/3b4/2N5/8/B6K b - - 0 1", PIN_PENALTY, "c3", -8},
    {"BehindOnA1AttackedPawnGuard", "r6k/8/8/8/3b4/2N5/3P4/B6K b - - 0 1", PIN_PENALTY, "c3", -4},
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.fen; }

class RecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordTest, MatchesHandFigure) {
    Position pos;
    const RecordCase& c = GetParam();
    prepare_piece_terms(pos, c.fen);
    EXPECT_EQ(read_record(pos, c.record, square_of(c.square)), c.expected) << c.fen;
}

INSTANTIATE_TEST_SUITE_P(Attacks, RecordTest, ::testing::ValuesIn(record_cases),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// The king zones list exactly the squares each king attacks, and each is marked with one
// king attack.
TEST(AttackMaps, KingZonesAndKingAttacks) {
    Position pos;
    prepare_piece_terms(pos, "7k/8/8/8/8/8/8/4K3 w - - 0 1");
    ASSERT_EQ(ev.king_zone[WHITE][0], 5);
    ASSERT_EQ(ev.king_zone[BLACK][0], 3);
    std::string white, black;
    for (int i = 1; i <= ev.king_zone[WHITE][0]; i++) {
        white += square_name(ev.king_zone[WHITE][i]) + " ";
        EXPECT_EQ(attack_word(WHITE, ev.king_zone[WHITE][i]), 1 | ATTACK_KING);
    }
    for (int i = 1; i <= ev.king_zone[BLACK][0]; i++) black += square_name(ev.king_zone[BLACK][i]) + " ";
    for (const char* sq : {"d1", "f1", "d2", "e2", "f2"}) EXPECT_NE(white.find(sq), std::string::npos) << sq;
    for (const char* sq : {"g8", "g7", "h7"}) EXPECT_NE(black.find(sq), std::string::npos) << sq;
}

// On every square the king's zone lists its neighbours a1 first and its map counts one on
// each of them and nothing elsewhere, also where the king stood a position before.
TEST(AttackMaps, KingZoneAndCountsOnEverySquare) {
    Position pos;
    for (int k = 0; k < 64; k++) {
        const int far = std::max(std::abs(file_of(k)), std::abs(rank_of(k) - 7)) >= 2 ? 56 : 7;  // a8 or h1
        std::string fen;
        for (int rank = 7; rank >= 0; rank--) {
            int empty = 0;
            for (int file = 0; file < 8; file++) {
                const int sq = rank * 8 + file;
                const char piece = sq == k ? 'K' : sq == far ? 'k' : 0;
                if (!piece) {
                    empty++;
                    continue;
                }
                if (empty) fen += char('0' + empty);
                fen += piece;
                empty = 0;
            }
            if (empty) fen += char('0' + empty);
            if (rank) fen += '/';
        }
        fen += " w - - 0 1";
        prepare_piece_terms(pos, fen.c_str());
        std::vector<int> neighbours;
        for (int q = 0; q < 64; q++) {
            const bool next = q != k && std::abs(file_of(q) - file_of(k)) <= 1 && std::abs(rank_of(q) - rank_of(k)) <= 1;
            if (next) neighbours.push_back(q);
            EXPECT_EQ(ev.attack_count[WHITE][q], next ? 1 : 0) << fen << " " << square_name(q);
        }
        ASSERT_EQ(ev.king_zone[WHITE][0], int(neighbours.size())) << fen;
        for (size_t i = 0; i < neighbours.size(); i++) EXPECT_EQ(ev.king_zone[WHITE][i + 1], neighbours[i]) << fen;
    }
}

// Space: the square of each piece and every square it attacks, from each side's own view.
// Knight on c3: 3 for c3, then a2 1, a4 1, b1 1, b5 2, d1 1, d5 4, e2 1, e4 3.
TEST(AttackMaps, SpaceOfMirroredKnights) {
    Position pos;
    prepare_piece_terms(pos, "4k3/8/2n5/8/8/2N5/8/4K3 w - - 0 1");
    EXPECT_EQ(ev.space_score[WHITE], 17);
    EXPECT_EQ(ev.space_score[BLACK], 17);
    prepare_piece_terms(pos, "4k3/8/8/8/8/8/8/R3K3 w - - 0 1");  // a1, then a2..a8 and b1..e1
    EXPECT_EQ(ev.space_score[WHITE], 1 + (1 + 1 + 1 + 2 + 2 + 2 + 2) + 4);
}

// The maps are rebuilt from scratch: nothing of an earlier position survives.
TEST(AttackMaps, RebuildForgetsEarlierPosition) {
    Position pos;
    prepare_piece_terms(pos, "4k3/8/2n5/1B6/8/8/8/4K3 w - - 0 1");
    ASSERT_EQ(ev.pin_info[square_of("c6")], KING);
    prepare_piece_terms(pos, "4k3/8/2n5/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(ev.pin_info[square_of("c6")], 0);
    EXPECT_EQ(attack_word(WHITE, square_of("c6")), 0);
}

// A processor with a bit-count instruction runs a copy of the map builder that counts with
// it; both copies must give every piece the same safe mobility and each side the same space.
TEST(AttackMaps, CountingCopyAgreesWithPortableOne) {
    Position pos;
    if (!attack_maps_count_by_instruction) GTEST_SKIP() << "one copy only in this build or on this processor";
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8",
        "3Qb1k1/1r2ppb1/pN1n2q1/Pp1Pp1Pr/4P2p/4BP2/4B1R1/1R5K b - - 11 40",
        "4rrk1/1p1nq3/p7/2p1P1pp/3P2bp/3Q1Bn1/PPPB4/1K2R1NR w - - 40 21",
    };
    for (const char* fen : fens) {
        attack_maps_count_by_instruction = false;
        prepare_piece_terms(pos, fen);
        uint8_t portable[64];
        std::copy(ev.safe_mobility, ev.safe_mobility + 64, portable);
        const int space[2] = {ev.space_score[WHITE], ev.space_score[BLACK]};
        attack_maps_count_by_instruction = true;
        prepare_piece_terms(pos, fen);
        for (int c = 0; c < 2; c++) {
            EXPECT_EQ(ev.space_score[c], space[c]) << fen;
            for (int i = 1; i <= pos.piece_count[c]; i++) {
                const int sq = pos.piece_list[c][i];
                EXPECT_EQ(ev.safe_mobility[sq], portable[sq]) << fen << " " << square_name(sq);
            }
        }
    }
}

}  // namespace
