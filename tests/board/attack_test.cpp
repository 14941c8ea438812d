// square_attacked: sliders stop at the first piece on a ray, knights, pawns through the
// attack counts, the king through its distance; the occupant of the square does not matter.
#include <gtest/gtest.h>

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
    for (const AttackCase& c : attack_cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.square + (c.by == WHITE ? " by white" : " by black"));
        ASSERT_EQ(set_position(c.fen), 1) << fen_error;
        EXPECT_EQ(square_attacked(square_of(c.square), c.by), c.expected);
    }
}

}  // namespace
