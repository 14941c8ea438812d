// SPDX-License-Identifier: GPL-3.0-or-later
// Chess960: start positions by number, castling rights from both FEN forms, the castling
// cases that break naive rules (made, written and taken back), refused castling fields, and
// perft against published figures and, move by move, against Stockfish after random play.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/options.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"
#include "support/oracle.h"
#include "support/process.h"

namespace {

// Switches Chess960 mode on for a test and off again after it.
class Chess960 : public ::testing::Test {
protected:
    void SetUp() override { chess960_mode = 1; }
    void TearDown() override { chess960_mode = 0; }
    Position pos;
};

std::string fen_of(const Position& pos) {
    char fen[128];
    position_to_fen(pos, fen, sizeof fen);
    return fen;
}

std::string back_rank_text(int n) {
    uint8_t rank[8];
    chess960_back_rank(n, rank);
    std::string text;
    for (uint8_t t : rank) text += " PNBRQK"[t];
    return text;
}

TEST_F(Chess960, StartPositionsByNumber) {
    EXPECT_EQ(back_rank_text(0), "BBQNNRKR");
    EXPECT_EQ(back_rank_text(518), "RNBQKBNR");
    EXPECT_EQ(back_rank_text(959), "RKRNNQBB");

    // Every number its own array: bishops on both colours, the king between the rooks
    std::set<std::string> seen;
    for (int n = 0; n < 960; n++) {
        const std::string r = back_rank_text(n);
        seen.insert(r);
        const size_t b1 = r.find('B'), b2 = r.rfind('B'), k = r.find('K');
        EXPECT_NE(b1 % 2, b2 % 2) << n << " " << r;
        EXPECT_LT(r.find('R'), k) << n << " " << r;
        EXPECT_GT(r.rfind('R'), k) << n << " " << r;
    }
    EXPECT_EQ(seen.size(), 960u);

    // 518 is the standard start, with the same keys in both modes and its rights written
    // by the rooks' files
    init_engine_tables(pos);
    chess960_start_position(pos, 518);
    EXPECT_EQ(fen_of(pos), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");
    const uint32_t index = pos.key_index, check = pos.key_check;
    chess960_mode = 0;
    init_engine_tables(pos);
    EXPECT_EQ(fen_of(pos), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(pos.key_index, index);
    EXPECT_EQ(pos.key_check, check);

    chess960_mode = 1;
    init_engine_tables(pos);
    chess960_start_position(pos, 0);
    EXPECT_EQ(fen_of(pos), "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1");
    EXPECT_TRUE(position_is_consistent(pos));
}

// One castling move in a position given in Shredder-FEN and in X-FEN: whether it is legal
// and, if so, the position after it.
struct CastlingCase {
    const char* name;
    const char* shredder;
    const char* xfen;
    const char* move;   // king takes rook
    const char* after;  // nullptr: the move is not legal
};

const CastlingCase castling_cases[] = {
    {"KingAlreadyOnItsTarget", "8/8/8/3k4/8/8/8/6KR w H - 0 1", "8/8/8/3k4/8/8/8/6KR w K - 0 1", "g1h1",
     "8/8/8/3k4/8/8/8/5RK1 b - - 1 1"},
    {"RookAlreadyOnItsTarget", "8/8/8/3k4/8/8/8/4KR2 w F - 0 1", "8/8/8/3k4/8/8/8/4KR2 w K - 0 1", "e1f1",
     "8/8/8/3k4/8/8/8/5RK1 b - - 1 1"},
    {"KingAndRookSideBySide", "8/8/8/3k4/8/8/8/5KR1 w G - 0 1", "8/8/8/3k4/8/8/8/5KR1 w K - 0 1", "f1g1",
     "8/8/8/3k4/8/8/8/5RK1 b - - 1 1"},
    {"RookOnASquareTheKingCrosses", "8/8/8/3k4/8/8/8/4RK2 w E - 0 1", "8/8/8/3k4/8/8/8/4RK2 w Q - 0 1", "f1e1",
     "8/8/8/3k4/8/8/8/2KR4 b - - 1 1"},
    {"KingMovesAwayFromItsRook", "8/8/8/3k4/8/8/8/RK6 w A - 0 1", "8/8/8/3k4/8/8/8/RK6 w Q - 0 1", "b1a1",
     "8/8/8/3k4/8/8/8/2KR4 b - - 1 1"},
    {"InnerRookOfTwo", "8/8/8/3k4/8/8/8/4K1RR w G - 0 1", "8/8/8/3k4/8/8/8/4K1RR w G - 0 1", "e1g1",
     "8/8/8/3k4/8/8/8/5RKR b - - 1 1"},
    {"OuterRookBlockedByTheInner", "8/8/8/3k4/8/8/8/4K1RR w H - 0 1", "8/8/8/3k4/8/8/8/4K1RR w K - 0 1", "e1h1",
     nullptr},
    {"KingsSquareShieldedByTheRook", "8/8/8/3k4/8/8/8/qRK5 w B - 0 1", "8/8/8/3k4/8/8/8/qRK5 w Q - 0 1", "c1b1",
     nullptr},
    {"CrossedSquareAttacked", "5r2/8/8/3k4/8/8/8/4K2R w H - 0 1", "5r2/8/8/3k4/8/8/8/4K2R w K - 0 1", "e1h1",
     nullptr},
    {"TargetHeldByAnotherPiece", "8/8/8/3k4/8/8/8/R1N1K3 w A - 0 1", "8/8/8/3k4/8/8/8/R1N1K3 w Q - 0 1", "e1a1",
     nullptr},
    {"KingInCheck", "4r3/8/8/3k4/8/8/8/R3K3 w A - 0 1", "4r3/8/8/3k4/8/8/8/R3K3 w Q - 0 1", "e1a1", nullptr},
    {"StandardCornersQueenSide", "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
     "e1a1", "r3k2r/8/8/8/8/8/8/2KR3R b ha - 1 1"},
    {"BlackKingSide", "1r4kr/8/8/8/8/8/8/4K3 b hb - 0 1", "1r4kr/8/8/8/8/8/8/4K3 b kq - 0 1", "g8h8",
     "1r3rk1/8/8/8/8/8/8/4K3 w - - 1 2"},
};

TEST_F(Chess960, CastlingCasesInBothFenForms) {
    for (const CastlingCase& c : castling_cases) {
        for (const char* fen : {c.shredder, c.xfen}) {
            SCOPED_TRACE(std::string(c.name) + ": " + fen);
            ASSERT_EQ(set_position(pos, fen), 1) << fen_error;
            EXPECT_EQ(fen_of(pos), c.shredder);  // X-FEN is read, Shredder-FEN written
            const int side = pos.side_to_move;
            // Castling is generated only when legal: the search makes it untested
            bool listed = false;
            for (const Move& m : pseudo_legal_moves(pos, side)) {
                if (move_string(pos, m) != c.move) continue;
                listed = true;
                EXPECT_TRUE(m.flags & MOVE_CASTLE);
                const BoardSnapshot before = take_snapshot(pos);
                make_move(pos, side, &m);
                EXPECT_TRUE(position_is_consistent(pos));
                pos.side_to_move ^= 1;
                if (c.after) {
                    EXPECT_EQ(fen_of(pos), c.after);
                }
                pos.side_to_move ^= 1;
                unmake_move(pos, side, &m);
                EXPECT_EQ(snapshot_difference(before, take_snapshot(pos)), "");
                EXPECT_EQ(fen_of(pos), c.shredder);
            }
            EXPECT_EQ(listed, c.after != nullptr);
        }
    }
}

TEST_F(Chess960, CastlingFieldsThatNameNoRookAreRefused) {
    const struct {
        const char* fen;
        const char* error;
    } refused[] = {
        {"8/8/8/3k4/8/8/8/4K3 w H - 0 1", "a castling right names no rook of its colour on the king's rank"},
        {"8/8/8/3k4/8/8/8/4K3 w K - 0 1", "a castling right names no rook of its colour on the king's rank"},
        {"8/8/8/3k4/8/8/8/4KB1R w F - 0 1", "a castling right names no rook of its colour on the king's rank"},
        {"8/8/8/3k4/8/8/8/4K2r w H - 0 1", "a castling right names no rook of its colour on the king's rank"},
        {"8/8/8/3k4/8/8/4K3/7R w H - 0 1", "a castling right without its king on the first rank"},
        {"8/8/8/3k4/8/8/8/4K1RR w GH - 0 1", "two castling rights on one side of a king"},
        {"8/8/8/3k4/8/8/8/4K2R w X - 0 1", "the castling field holds a letter that names no rook"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.fen);
        EXPECT_EQ(set_position(pos, r.fen), 0);
        EXPECT_STREQ(fen_error, r.error);
    }

    // Standard chess drops a right whose king or rook is not at home: no rook that arrives
    // there later may castle
    chess960_mode = 0;
    ASSERT_EQ(set_position(pos, "r3k3/8/8/8/8/8/8/1R2K3 w Q - 0 1"), 1) << fen_error;
    EXPECT_EQ(fen_of(pos), "r3k3/8/8/8/8/8/8/1R2K3 w - - 0 1");
    Move m;
    ASSERT_TRUE(find_move(pos, WHITE, "b1a1", m));
    make_move(pos, WHITE, &m);
    ASSERT_TRUE(find_move(pos, BLACK, "a8b8", m));
    make_move(pos, BLACK, &m);
    EXPECT_FALSE(find_move(pos, WHITE, "e1c1", m));
}

// Published Chess960 perft figures (Stockfish agrees on each).
TEST_F(Chess960, PublishedPerftCounts) {
    const struct {
        const char* fen;
        int depth;
        uint64_t leaves;
    } cases[] = {
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 4, 326672},
        {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", 4, 667366},
        {"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9", 4, 273318},
        {"qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9", 4, 382958},
        {"1rqbkrbn/1ppppp1p/1n6/p1N3p1/8/2P4P/PP1PPPP1/1RQBKRBN w FBfb - 0 9", 4, 287739},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_EQ(set_position(pos, c.fen), 1) << fen_error;
        EXPECT_EQ(perft(pos, pos.side_to_move, c.depth), c.leaves);
    }
}

// Per-move counts against Stockfish (UCI_Chess960 on) in positions reached by random play
// from numbered start positions and from the castling cases, given as the start FEN plus
// the moves played.
TEST_F(Chess960, AgreesWithStockfishAfterRandomPlay) {
    const std::string path = stockfish_path();
    if (path.empty()) GTEST_SKIP() << "Stockfish is not installed (/usr/games/stockfish); the comparison did not run";
    StockfishPerft stockfish(path, true);
    ASSERT_TRUE(stockfish.running()) << "Stockfish did not answer \"uci\"";

    std::vector<std::string> starts;
    for (int n : {0, 1, 105, 357, 518, 733, 959}) {
        init_engine_tables(pos);
        chess960_start_position(pos, n);
        starts.push_back(fen_of(pos));
    }
    for (const CastlingCase& c : castling_cases) starts.push_back(c.shredder);

    constexpr int PLIES_PER_GAME = 40, COMPARE_EVERY = 4, DEPTH = 3;
    RandomPlayer player(960);
    int positions = 0;
    for (const std::string& start : starts)
        positions += compare_random_play(pos, stockfish, player, start, PLIES_PER_GAME, COMPARE_EVERY, DEPTH);
    std::printf("compared %d Chess960 positions with Stockfish\n", positions);
}

}  // namespace
