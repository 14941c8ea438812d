// SPDX-License-Identifier: GPL-3.0-or-later
// "position" as a GUI sends it, checked through the FEN that "d" shows: the start position,
// FENs, move lists in every accepted form, refused FENs, illegal moves and whole games.
// No "isready" is sent first: the engine initialises itself for "position".
#include <gtest/gtest.h>

#include "engine_session.h"

namespace {

// A refused FEN also ends here: the board shown afterwards is the start position with clock 0 and
// move number 1, neither the previous board nor a half-read placement. The refused cases and the
// sequence test both rely on that.
const std::string START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

struct PositionCase {
    // Becomes the suffix of the test's name, so it must be unique within the list and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::string command;
    // All six fields are compared, counters included. The en passant square is expected after a
    // double pawn step even when no pawn can capture there: after e2e4 e7e5 it reads e6, though
    // White has no pawn on d5 or f5.
    std::string fen;                // as "d" shows it afterwards
    // Empty means the command must be accepted without a word; a refusal or an illegal move gives
    // exactly one line.
    std::vector<std::string> info;  // "info" lines the command printed
};
// GoogleTest finds this overload by the argument's type and uses it in failure messages; without
// it the struct would be shown as raw bytes.
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

// Carries no state: each case starts its own engine in the test body, so no case can inherit a
// board from another.
class Position : public ::testing::TestWithParam<PositionCase> {};

TEST_P(Position, SetsUpWhatTheCommandSays) {
    const PositionCase& c = GetParam();
    auto engine = start_engine();
    std::vector<std::string> info;
    engine->send(c.command);
    EXPECT_EQ(shown_fen(*engine, &info), c.fen);
    // The lists are compared whole, so a missing message fails just as a superfluous one does.
    EXPECT_EQ(info, c.info);
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

// The reason must match the engine's wording to the letter, so a reworded message has to be
// changed in the cases too.
std::string refused(const std::string& reason) { return "info string position refused: " + reason; }
// The move is quoted as it was sent. Moves before it stay on the board: "e2e4 e7e5 e1e3 g1f3"
// keeps the first two and drops g1f3, although that one would be legal.
std::string not_legal(const std::string& move) {
    return "info string position: the move " + move + " is not legal here; the moves after it are not played";
}

// Counters follow from the half-moves played. From "97 80", a1a2 and e8d8 give clock 99 and move
// 81. After 638 knight moves, two past a multiple of four, both king's knights are out; e2e4 e7e5
// make 640 half-moves, so the move number is 1 + 320 = 321. 700 is a multiple of four, so there
// the knights are home again. A FEN of four fields counts from 0 and 1. ShortForms uses the German
// piece letters S and L. In RefusedFenPlaysNoMoves, e2e4 would be legal on the start position, so
// playing it by mistake would show.
INSTANTIATE_TEST_SUITE_P(
    Commands, Position,
    ::testing::Values(
        PositionCase{"Startpos", "position startpos", START_FEN, {}},
        PositionCase{"StartposMoves", "position startpos moves e2e4 e7e5",
                     "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2", {}},
        PositionCase{"ShortForms", "position startpos moves e4 e5 Sf3 Sc6 Lb5 a6 o-o",
                     "r1bqkbnr/1ppp1ppp/p1n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 1 4", {}},
        PositionCase{"CarriageReturn", "position startpos moves e2e4\r",
                     "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", {}},
        PositionCase{"FenWithMoves", "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8",
                     "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2", {}},
        PositionCase{"FenBlackToMove", "position fen 4k3/8/8/8/3p4/8/4P3/4K3 b - - 0 1 moves d4d3 e2d3",
                     "4k3/8/8/8/8/3P4/8/4K3 b - - 0 2", {}},
        PositionCase{"PromotionLetterInCapitals", "position fen 8/4P3/8/8/8/8/k7/4K3 w - - 0 1 moves e7e8N",
                     "4N3/8/8/8/8/8/k7/4K3 b - - 0 1", {}},
        // The clock and the move number of the FEN count on
        PositionCase{"FenClockAndMoveNumber", "position fen 4k3/8/8/8/8/8/8/Q3K3 w - - 97 80 moves a1a2 e8d8",
                     "3k4/8/8/8/8/8/Q7/4K3 w - - 99 81", {}},
        PositionCase{"FenOfFourFieldsTakesItsMoves", "position fen 4k3/8/8/8/8/8/8/4K2R w K - moves e1g1",
                     "4k3/8/8/8/8/8/8/5RK1 b - - 1 1", {}},
        PositionCase{"SideNeitherWhiteNorBlack", "position fen 4k3/8/8/8/8/8/8/4K3 x - - 0 1", START_FEN,
                     {refused("the side to move is neither w nor b")}},
        PositionCase{"RankOfNineSquares", "position fen 4k4/8/8/8/8/8/8/4K3 w - - 0 1", START_FEN,
                     {refused("a rank of the placement describes more than eight squares")}},
        PositionCase{"TwoWhiteKings", "position fen 4k3/8/8/8/8/8/8/3KK3 w - - 0 1", START_FEN,
                     {refused("each side needs exactly one king")}},
        PositionCase{"NoBlackKing", "position fen 8/8/8/8/8/8/8/4K3 w - - 0 1", START_FEN,
                     {refused("each side needs exactly one king")}},
        PositionCase{"PawnOnTheLastRank", "position fen 3Pk3/8/8/8/8/8/8/4K3 w - - 0 1", START_FEN,
                     {refused("a pawn stands on the first or last rank")}},
        PositionCase{"SideNotToMoveInCheck", "position fen 4k3/8/8/8/8/8/8/4K2r b - - 0 1", START_FEN,
                     {refused("the side not to move is in check")}},
        PositionCase{"PlacementTooShort", "position fen 4k3/8/8", START_FEN,
                     {refused("the placement describes fewer than 64 squares")}},
        PositionCase{"NothingAfterPosition", "position", START_FEN,
                     {refused("the placement describes fewer than 64 squares")}},
        PositionCase{"RefusedFenPlaysNoMoves", "position fen 4k3/8/8/8/8/8/8/4K3 x - - 0 1 moves e2e4", START_FEN,
                     {refused("the side to move is neither w nor b")}},
        PositionCase{"UnknownMoveEndsTheList", "position startpos moves e2e4 e7e5 e1e3 g1f3",
                     "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2", {not_legal("e1e3")}},
        PositionCase{"MoveIntoCheckEndsTheList", "position fen 4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1 moves e2f4 e7e1",
                     "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", {not_legal("e2f4")}},
        PositionCase{"WrongSideEndsTheList", "position startpos moves e2e4 d2d4 d7d5",
                     "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", {not_legal("d2d4")}},
        // A whole game read in one line: 636 knight moves back to the start, then four more
        PositionCase{"GameOf640HalfMoves", "position startpos moves " + knight_shuffle(638) + " e2e4 e7e5",
                     "rnbqkb1r/pppp1ppp/5n2/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq e6 0 321", {}},
        // Longer games are played whole, up to 4096 half-moves
        PositionCase{"GameBeyond640HalfMovesPlayedWhole", "position startpos moves " + knight_shuffle(700) + " e2e4 e7e5",
                     "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 352", {}},
        PositionCase{"GameOf4096HalfMoves", "position startpos moves " + knight_shuffle(4094) + " e2e4 e7e5",
                     "rnbqkb1r/pppp1ppp/5n2/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq e6 0 2049", {}}),
    [](const testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

// One engine takes all the commands here, unlike the cases above, so anything left over from an
// earlier position would show in a later FEN.
TEST(PositionSequence, EachCommandStartsAfresh) {
    auto engine = start_engine();
    engine->send("isready");
    engine->send("position startpos moves e2e4 e7e5 g1f3");
    // Refused for its side to move. The board must then be the start position, not the one after
    // g1f3 that the accepted command before it had set up.
    engine->send("position fen 4k3/8/8/8/8/8/8/4K3 x - - 0 1");
    std::vector<std::string> info;
    EXPECT_EQ(shown_fen(*engine, &info), START_FEN);
    // The rook leaves h1, so the K right must vanish from the FEN. The quiet move lifts the clock
    // to 1, while the move number stays 1 until Black has moved.
    engine->send("position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves h1h8");
    EXPECT_EQ(shown_fen(*engine), "4k2R/8/8/8/8/8/8/4K3 b - - 1 1");
    // All four castling rights must be back, although the position before had none left.
    engine->send("position startpos moves d2d4");
    EXPECT_EQ(shown_fen(*engine), "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1");
}

}  // namespace
