// SPDX-License-Identifier: GPL-3.0-or-later
// Move notation: the coordinate form and the three short forms with German piece letters
// that move_to_text writes for each move, and the FEN the position writer gives back.
#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"

namespace {

struct TextCase {
    const char* fen;  // the moving piece stands on `from`
    const char* from;
    const char* to;
    uint32_t flags;
    const char* texts[4];
};

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const PIECES = "r3k2r/4P3/8/3p4/4P3/8/1p6/RN1QKB1R w KQkq - 0 1";

const TextCase text_cases[] = {
    {START, "g1", "f3", MOVE_QUIET, {"g1f3", "Sf3", "S1f3", "Sgf3"}},
    {START, "e2", "e4", MOVE_QUIET, {"e2e4", "e4", "e4", ""}},
    {PIECES, "e4", "d5", MOVE_CAPTURE, {"e4d5", "ed", "ed5", ""}},
    {PIECES, "f1", "b5", MOVE_QUIET, {"f1b5", "Lb5", "L1b5", "Lfb5"}},
    {PIECES, "a1", "a7", MOVE_QUIET, {"a1a7", "Ta7", "T1a7", "Taa7"}},
    {PIECES, "d1", "d5", MOVE_CAPTURE, {"d1d5", "Dd5", "D1d5", "Ddd5"}},
    {PIECES, "e1", "e2", MOVE_QUIET, {"e1e2", "Ke2", "K1e2", "Kee2"}},
    // Promotions: the piece letter only in the coordinate form, always lower case
    {PIECES, "e7", "e8", MOVE_PROMOTION | KNIGHT, {"e7e8n", "e8", "e8", ""}},
    {PIECES, "e7", "e8", MOVE_PROMOTION | QUEEN, {"e7e8q", "e8", "e8", ""}},
    {PIECES, "b2", "a1", MOVE_PROMOTION | ROOK, {"b2a1r", "ba", "ba1", ""}},
    // Castling replaces the short forms
    {PIECES, "e1", "g1", MOVE_CASTLE, {"e1g1", "o-o", "0-0", "O-O"}},
    {PIECES, "e8", "c8", MOVE_CASTLE, {"e8c8", "o-o-o", "0-0-0", "O-O-O"}},
    // An absent move (from = to) prints as nothing at all
    {START, "a1", "a1", 0, {"", "", "", ""}},
};

TEST(MoveToText, FourForms) {
    Position pos;
    for (const TextCase& c : text_cases) {
        SCOPED_TRACE(std::string(c.from) + c.to + " in " + c.fen);
        ASSERT_EQ(set_position(pos, c.fen), 1) << fen_error;
        move_to_text(pos, square_of(c.from), square_of(c.to), c.flags);
        for (int slot = 0; slot < 4; slot++) EXPECT_STREQ(move_text[slot], c.texts[slot]) << "slot " << slot;
    }
}

// The FEN written for a position reads back as the same position; castling letters name
// the rights the move counts still allow.
TEST(PositionToFen, WritesWhatLoadFenReads) {
    Position pos;
    const struct {
        const char* fen;
        const char* written;
    } cases[] = {
        {START, START},
        {"r3k2r/8/8/8/8/8/8/R3K2R b Kq - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 0 1"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"},
        // Rights that the placement cannot honour are not written
        {"4k3/8/8/8/8/8/8/R3K3 w KQkq - 0 1", "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_EQ(set_position(pos, c.fen), 1) << fen_error;
        char text[100];
        position_to_fen(pos, text, sizeof text);
        EXPECT_STREQ(text, c.written);
    }
}

}  // namespace
