// SPDX-License-Identifier: GPL-3.0-or-later
// Position setup: what load_fen reads and what it refuses, the start position of new_game,
// and the keys and derived tables rebuild_position computes from the board.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/board.h"
#include "shell/shell.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"

namespace {

constexpr int A1 = 0, B3 = 17, E1 = 4, E3 = 20, D6 = 43, H1 = 7, A8 = 56, H8 = 63;

int load(Position& pos, const std::string& fen) {
    init_engine_tables(pos);
    return load_fen(pos, ("setboard " + fen).c_str());
}

struct AcceptedFen {
    const char* fen;
    int side;
    int ep;
    int16_t corners[4];  // square_move_count of a1, h1, a8, h8: 0 keeps the castling right
};

const AcceptedFen accepted_fens[] = {
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", BLACK, E3, {0, 0, 0, 0}},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1", WHITE, NO_SQUARE, {1, 1, 1, 1}},
    {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", WHITE, NO_SQUARE, {1, 0, 0, 1}},
    {"r3k2r/8/8/8/8/8/8/R3K2R b Qk - 5 30", BLACK, NO_SQUARE, {0, 1, 1, 0}},
    // The en-passant square stays only where a double step just passed over it
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", WHITE, D6, {1, 1, 1, 1}},
    {"4k3/8/8/8/8/8/8/4K3 w - z9 0 1", WHITE, NO_SQUARE, {1, 1, 1, 1}},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 1", WHITE, NO_SQUARE, {0, 0, 0, 0}},
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e3 0 1", WHITE, NO_SQUARE, {0, 0, 0, 0}},
    {"4k3/8/3p4/3pP3/8/8/8/4K3 w - d6 0 1", WHITE, NO_SQUARE, {1, 1, 1, 1}},
    {"4k3/8/8/3PP3/8/8/8/4K3 w - d6 0 1", WHITE, NO_SQUARE, {1, 1, 1, 1}},
    // Fields that may be missing at the end
    {"4k3/8/8/8/8/8/8/4K3 b - -", BLACK, NO_SQUARE, {1, 1, 1, 1}},
    {"4k3/8/8/8/8/8/8/4K3 w -", WHITE, NO_SQUARE, {1, 1, 1, 1}},
};

TEST(LoadFen, ReadsSideCastlingAndEnPassant) {
    Position pos;
    for (const AcceptedFen& c : accepted_fens) {
        SCOPED_TRACE(c.fen);
        ASSERT_EQ(load(pos, c.fen), 1) << fen_error;
        EXPECT_EQ(fen_error, nullptr);
        EXPECT_EQ(pos.side_to_move, c.side);
        EXPECT_EQ(pos.ep_square, c.ep);
        const int16_t corners[4] = {pos.square_move_count[A1], pos.square_move_count[H1], pos.square_move_count[A8],
                                    pos.square_move_count[H8]};
        EXPECT_EQ(std::memcmp(corners, c.corners, sizeof corners), 0)
            << corners[0] << " " << corners[1] << " " << corners[2] << " " << corners[3];
        EXPECT_TRUE(position_is_consistent(pos));
    }
}

// Placements that are sloppy but still describe eight squares per rank give the same board
// as the clean text.
TEST(LoadFen, SkipsStrayCharactersAndMissingSeparators) {
    Position pos;
    const struct {
        const char* sloppy;
        const char* clean;
    } cases[] = {
        {"4k38/8/8/8/8/8/4K3 w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
        {"r3k2r/pppppppp/8/8/8/8/PPPPPPPPR3K2R w KQkq - 0 1", "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1"},
        {"4k3/8/8/8/8/8/8%/4K3 w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sloppy);
        ASSERT_EQ(load(pos, c.clean), 1) << fen_error;
        uint8_t piece[64], color[64];
        std::memcpy(piece, pos.board_piece, sizeof piece);
        std::memcpy(color, pos.board_color, sizeof color);
        ASSERT_EQ(load(pos, c.sloppy), 1) << fen_error;
        EXPECT_EQ(std::memcmp(piece, pos.board_piece, sizeof piece), 0);
        EXPECT_EQ(std::memcmp(color, pos.board_color, sizeof color), 0);
    }
}

// Every refusal names its reason in fen_error.
TEST(LoadFen, RefusesPositionsTheEngineCannotPlay) {
    Position pos;
    const char* const refused[] = {
        "4k3/8/8/8/8/8/8/4K3 x - - 0 1",                                   // side neither w nor b
        "4k3/8/8/8/8/8/8/4K3",                                             // no side at all
        "4k4/8/8/8/8/8/8/4K3 w - - 0 1",                                   // nine squares by a digit
        "4k3/pppppppp/ppppppppp/7/8/8/8/4K3 w - - 0 1",                    // nine, then seven
        "4k3/ppppppp/ppppppppp/8/8/8/8/4K3 w - - 0 1",                     // seven, then nine
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1",       // nine on the last rank
        "4k3/8/8/8/8/8/4K3 w - - 0 1",                                     // seven ranks
        "4k3/8/8/8/8/8/8/8 w - - 0 1",                                     // no white king
        "4k2k/8/8/8/8/8/8/4K3 w - - 0 1",                                  // two black kings
        "4k3/8/8/8/8/8/8/3KK3 b - - 0 1",                                  // two white kings
        "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",                                  // pawn on the last rank
        "4k3/8/8/8/8/8/8/p3K3 b - - 0 1",                                  // pawn on the first rank
        "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1",                                 // black, not to move, in check
        "4k3/8/8/8/8/8/3p4/4K3 b - - 0 1",                                 // white, not to move, in check
    };
    for (const char* fen : refused) {
        SCOPED_TRACE(fen);
        EXPECT_EQ(load(pos, fen), 0);
        EXPECT_NE(fen_error, nullptr);
    }
}

// The start position after new_game: list order, material and keys built from the board.
TEST(NewGame, StartPositionTables) {
    Position pos;
    init_engine_tables(pos);
    const uint8_t white_pieces[8] = {4, 0, 1, 2, 3, 5, 6, 7};  // e1, a1, b1, c1, d1, f1, g1, h1
    const uint8_t black_pieces[8] = {60, 56, 57, 58, 59, 61, 62, 63};
    EXPECT_EQ(pos.piece_count[WHITE], 7);
    EXPECT_EQ(pos.piece_count[BLACK], 7);
    EXPECT_EQ(std::memcmp(pos.piece_list[WHITE], white_pieces, 8), 0);
    EXPECT_EQ(std::memcmp(pos.piece_list[BLACK], black_pieces, 8), 0);
    ASSERT_EQ(pos.pawn_count[WHITE], 8);
    ASSERT_EQ(pos.pawn_count[BLACK], 8);
    for (int i = 1; i <= 8; i++) {
        EXPECT_EQ(pos.pawn_list[WHITE][i], 8 + i - 1);
        EXPECT_EQ(pos.pawn_list[BLACK][i], 48 + i - 1);
    }
    EXPECT_EQ(pos.material[WHITE], 8 * 100 + 2 * 315 + 2 * 320 + 2 * 525 + 1000);
    EXPECT_EQ(pos.material[BLACK], pos.material[WHITE]);
    EXPECT_EQ(pos.piece_material[WHITE], pos.material[WHITE] - 800);

    uint32_t index = 0, check = 0, pawns = 0;
    for (int s = 0; s < 64; s++) {
        if (pos.board_color[s] == EMPTY) continue;
        index ^= zobrist_keys[pos.board_color[s]][pos.board_piece[s]][s][0];
        check ^= zobrist_keys[pos.board_color[s]][pos.board_piece[s]][s][1];
        if (pos.board_piece[s] == PAWN) pawns ^= zobrist_keys[pos.board_color[s]][PAWN][s][1];
    }
    EXPECT_EQ(pos.key_index, index);
    EXPECT_EQ(pos.key_check, check);
    EXPECT_EQ(pos.pawn_key, pawns);

    // The start FEN gives the same tables
    const BoardSnapshot fresh = take_snapshot(pos);
    ASSERT_EQ(load(pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 1);
    EXPECT_EQ(snapshot_difference(fresh, take_snapshot(pos)), "");
    EXPECT_EQ(std::memcmp(pos.piece_list[WHITE], white_pieces, 8), 0);
}

TEST(NewGame, KnowledgeNoneUsesPlainPieceValues) {
    Position pos;
    const uint16_t saved = engine_flags;
    engine_flags |= KNOWLEDGE_NONE_FLAG;
    init_engine_tables(pos);
    EXPECT_EQ(pos.material[WHITE], 4100);
    EXPECT_EQ(pos.material[BLACK], 4100);
    EXPECT_EQ(capture_value[BISHOP], 315);  // capture ordering keeps the settings
    engine_flags = saved;
    init_engine_tables(pos);
    EXPECT_EQ(pos.material[WHITE], 4120);
}

// The book and learning files hold these keys, so the generator is pinned by its first and
// last draws and the first draw of black.
TEST(Zobrist, GeneratorIsFixed) {
    Position pos;
    init_engine_tables(pos);
    EXPECT_EQ(zobrist_keys[WHITE][PAWN][0][0], 0x41ce8738u);
    EXPECT_EQ(zobrist_keys[WHITE][PAWN][0][1], 0x41d6c108u);
    EXPECT_EQ(zobrist_keys[BLACK][PAWN][0][0], 0x5fbd4dabu);
    EXPECT_EQ(zobrist_keys[BLACK][PAWN][0][1], 0x5fc94554u);
    EXPECT_EQ(zobrist_keys[BLACK][KING][63][0], 0x8b26c245u);
    EXPECT_EQ(zobrist_keys[BLACK][KING][63][1], 0x8b38271du);
    EXPECT_EQ(zobrist_keys[WHITE][NONE][10][0], 0u);
}

// Side to move, castling rights and the en-passant square do not enter the keys.
TEST(Zobrist, KeysHoldOnlyThePieces) {
    Position pos;
    ASSERT_EQ(load(pos, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"), 1);
    const uint32_t index = pos.key_index, check = pos.key_check, pawns = pos.pawn_key;
    for (const char* fen : {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1",
                            "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b - - 0 1",
                            "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b Kq - 7 40"}) {
        SCOPED_TRACE(fen);
        ASSERT_EQ(load(pos, fen), 1) << fen_error;
        EXPECT_EQ(pos.key_index, index);
        EXPECT_EQ(pos.key_check, check);
        EXPECT_EQ(pos.pawn_key, pawns);
    }
    ASSERT_EQ(load(pos, "rnbqkbnr/pppppppp/8/8/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 0 1"), 1);
    EXPECT_NE(pos.key_index, index);
    EXPECT_NE(pos.key_check, check);
    EXPECT_EQ(pos.pawn_key, pawns);  // a knight move leaves the pawn key alone
}

// A pawn on the a-file counts one attack on b3 and one in the sink; a lone king is entry 0.
TEST(RebuildPosition, EdgePawnAndLoneKing) {
    Position pos;
    ASSERT_EQ(load(pos, "4k3/8/8/8/8/8/P7/4K3 w - - 0 1"), 1);
    EXPECT_EQ(pos.pawn_attack_count[WHITE][B3], 1);
    EXPECT_EQ(pos.pawn_attack_count[WHITE][SINK_SQUARE], 1);
    EXPECT_EQ(pos.piece_count[WHITE], 0);
    EXPECT_EQ(pos.piece_list[WHITE][0], E1);
    EXPECT_EQ(pos.list_index[E1], 0);
    EXPECT_EQ(pos.pawn_list[WHITE][1], 8);
    EXPECT_EQ(pos.pawns_on_file[WHITE][0], 1);
    EXPECT_EQ(pos.pawn_rank_sum[WHITE][0], 1);
}

}  // namespace
