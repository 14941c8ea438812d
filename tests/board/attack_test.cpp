// SPDX-License-Identifier: GPL-3.0-or-later
// square_attacked: sliders stop at the first piece on a ray, knights, pawns through the
// attack counts, the king through its distance; the occupant of the square does not matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "board/board.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"

namespace {

struct AttackCase {
    const char* fen;
    const char* square;
    int by;
    int expected;
};

const AttackCase attack_cases[] = {
    // Start position: pawns e2/g2 and the g1 knight cover f3; nobody reaches e4
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "f3", WHITE, 1},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "f3", BLACK, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e4", WHITE, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e4", BLACK, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2", WHITE, 1},  // own piece there
    // A king attacks its neighbours, not its own square
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1", WHITE, 0},
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "d2", WHITE, 1},
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e3", WHITE, 0},
    // The bishop on b1 blocks the rook's rank; the file stays open
    {"4k3/8/8/8/8/8/8/RB2K3 w - - 0 1", "c1", WHITE, 0},
    {"4k3/8/8/8/8/8/8/RB2K3 w - - 0 1", "a3", WHITE, 1},
    // Pawns attack diagonally forward, even when pinned, never straight ahead
    {"8/5k2/8/3p4/8/1B6/8/4K3 w - - 0 1", "c4", BLACK, 1},
    {"8/5k2/8/3p4/8/1B6/8/4K3 w - - 0 1", "e4", BLACK, 1},
    {"8/5k2/8/3p4/8/1B6/8/4K3 w - - 0 1", "d4", BLACK, 0},
    {"8/5k2/8/3p4/8/1B6/8/4K3 w - - 0 1", "c6", BLACK, 0},
    // The long diagonal: open, then closed by a pawn on d4
    {"7Q/8/3k4/8/8/8/8/4K3 b - - 0 1", "a1", WHITE, 1},
    {"7Q/8/3k4/8/3p4/8/8/4K3 b - - 0 1", "a1", WHITE, 0},
    {"7Q/8/3k4/8/3p4/8/8/4K3 b - - 0 1", "d4", WHITE, 1},
    // Knights jump; a rook behind a rook is not seen
    {"4k3/8/8/8/8/5n2/8/4K3 w - - 0 1", "e1", BLACK, 1},
    {"4k3/8/8/8/8/5n2/8/4K3 w - - 0 1", "h2", BLACK, 1},
    {"4k3/8/8/8/8/5n2/8/4K3 w - - 0 1", "f1", BLACK, 0},
    {"4k3/8/8/8/8/8/8/rR2K3 w - - 0 1", "c1", BLACK, 0},
    {"4k3/8/8/8/8/8/8/rR2K3 w - - 0 1", "b1", BLACK, 1},
    // Queens on both kinds of line
    {"4k3/8/8/8/8/8/1q6/4K3 w - - 0 1", "b8", BLACK, 1},
    {"4k3/8/8/8/8/8/1q6/4K3 w - - 0 1", "h8", BLACK, 1},
    {"4k3/8/8/8/8/8/1q6/4K3 w - - 0 1", "c4", BLACK, 0},
};

TEST(SquareAttacked, Cases) {
    Position pos;
    for (const AttackCase& c : attack_cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.square + (c.by == WHITE ? " by white" : " by black"));
        ASSERT_EQ(set_position(pos, c.fen), 1) << fen_error;
        EXPECT_EQ(square_attacked(pos, square_of(c.square), c.by), c.expected);
    }
}

// move_exposes_king judges a move from the position before it, so the cases are those where
// the move itself changes the lines: a pinned piece leaving its pin line or moving along it,
// a king stepping back along the checking line, the checker taken (a checking pawn's attack
// count must drop), both pawns of an en-passant capture leaving one rank, a promotion that
// blocks or does not. Each is also checked against making the move.
struct ExposeCase {
    const char* fen;
    const char* move;
    bool exposes;
};

const ExposeCase expose_cases[] = {
    {"4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", "e2d3", true},   // the pinned bishop steps aside
    {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2e5", false},  // a pinned rook along its pin
    {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2e7", false},  // ... or taking the pinner
    {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "e1f1", true},      // back along the checking rank
    {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "e1e2", false},
    {"4k3/8/8/8/8/8/8/4K2r w - - 0 1", "e1d1", true},      // the same from the other side
    {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "e1d2", false},    // the king takes the checking pawn
    {"4k3/8/8/8/8/8/3p4/1N2K3 w - - 0 1", "b1d2", false},  // a knight takes it
    {"4k3/8/8/8/8/8/3p4/1N2K3 w - - 0 1", "b1c3", true},   // a knight move that ignores it
    {"8/8/8/KPp4r/8/8/8/4k3 w - c6 0 1", "b5c6", true},    // both pawns leave the fifth rank
    {"8/8/8/KPp5/8/8/8/4k3 w - c6 0 1", "b5c6", false},
    {"r6K/3P4/8/8/8/8/8/k7 w - - 0 1", "d7d8q", false},    // the new queen blocks the check
    {"r3k3/1P6/8/8/8/8/8/K7 w - - 0 1", "b7b8q", true},    // this one does not
    {"r3k3/1P6/8/8/8/8/8/K7 w - - 0 1", "b7a8n", false},   // taking the checker
    {"4k3/8/8/8/8/8/5n2/4K3 w - - 0 1", "e1e2", false},    // knight on f2: e2 is free
    {"4k3/8/8/8/8/8/5n2/4K3 w - - 0 1", "e1d1", true},     // d1 is not
    {"4k3/8/8/8/8/5q2/8/4K3 w - - 0 1", "e1d2", false},    // a queen's lines: d2 is off them
    {"4k3/8/8/8/8/5q2/8/4K3 w - - 0 1", "e1e2", true},
    {"8/8/8/8/8/5k2/8/4K3 w - - 0 1", "e1e2", true},       // next to the enemy king
};

TEST(MoveExposesKing, Cases) {
    Position pos;
    for (const ExposeCase& c : expose_cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        ASSERT_EQ(set_position(pos, c.fen), 1) << fen_error;
        Move m{};
        ASSERT_TRUE(find_move(pos, pos.side_to_move, c.move, m));
        EXPECT_EQ(move_exposes_king(pos, m.from, m.to, m.flags), c.exposes);
        EXPECT_EQ(move_exposes_king(pos, m.from, m.to, m.flags), !is_legal(pos, pos.side_to_move, m));
    }
}

}  // namespace

namespace {

// move_left_king_attacked, after the move is made from a position out of check: the cases
// that need the attack test (a king move, en passant, a man leaving a line through its
// king) and those that need none.
TEST(MoveLeftKingAttacked, Cases) {
    Position pos;
    const struct {
        const char* fen;
        const char* move;
        bool attacked;
    } cases[] = {
        {"8/8/8/8/k2Pp2Q/8/8/4K3 b - d3 0 1", "e4d3", true},   // en passant opens the rank
        {"8/8/8/8/k2Pp3/8/8/4K3 b - d3 0 1", "e4d3", false},   // ... with nothing behind
        {"4k3/8/8/8/8/3q4/8/4K3 w - - 0 1", "e1f1", true},     // the king steps into the queen's line
        {"4k3/8/8/8/8/8/7r/4K3 w - - 0 1", "e1e2", true},      // ... onto the rook's rank
        {"4k3/8/8/8/8/8/7r/4K3 w - - 0 1", "e1d1", false},
        {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", true},   // a pinned knight leaves the file
        {"4k3/8/8/b7/8/8/3B4/4K3 w - - 0 1", "d2c3", false},   // a pinned bishop stays on the line
        {"4k3/8/8/b7/8/8/3B4/4K3 w - - 0 1", "d2e3", true},
        {"4k3/8/8/8/8/5N2/8/r2BK3 w - - 0 1", "f3g5", false},  // off every line of the king
        {"4k3/8/8/8/8/2N5/8/4K3 w - - 0 1", "c3e4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        ASSERT_EQ(set_position(pos, c.fen), 1) << fen_error;
        const int side = pos.side_to_move;
        ASSERT_FALSE(square_attacked(pos, pos.piece_list[side][0], side ^ 1));
        Move m{};
        ASSERT_TRUE(find_move(pos, side, c.move, m));
        make_move(pos, side, &m);
        EXPECT_EQ(move_left_king_attacked(pos, side, &m), c.attacked);
        EXPECT_EQ(square_attacked(pos, pos.piece_list[side][0], side ^ 1) != 0, c.attacked);
        unmake_move(pos, side, &m);
    }
}

// may_give_check_from over every square pair, against the geometry in files and ranks:
// pawn one king step away, knight two, bishop on a diagonal, rook on a rank or file, queen
// on either, king never; the king's own square lies on all its lines.
TEST(MayGiveCheckFrom, EveryTypeAndSquarePair) {
    Position pos;
    init_engine_tables(pos);
    for (int king = 0; king < 64; king++) {
        for (int sq = 0; sq < 64; sq++) {
            const int df = std::abs(file_of(sq) - file_of(king)), dr = std::abs(rank_of(sq) - rank_of(king));
            const bool diagonal = df == dr, straight = df == 0 || dr == 0;
            const bool expected[7] = {false, std::max(df, dr) <= 1, std::max(df, dr) <= 2, diagonal, straight,
                                      diagonal || straight, false};
            for (int type = PAWN; type <= KING; type++)
                ASSERT_EQ(may_give_check_from(type, sq, king), expected[type])
                    << "type " << type << " on " << square_name(sq) << ", king on " << square_name(king);
        }
    }
}

}  // namespace
