// SPDX-License-Identifier: GPL-3.0-or-later
// Perft: leaf counts of the legal move tree against the published figures, and per-move
// counts against Stockfish in positions reached by random play. Perft uses the same
// generator, make, attack test and unmake as the search, so it checks all four at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "support/board_helpers.h"
#include "support/engine_tables.h"
#include "support/oracle.h"

namespace {

struct PerftCase {
    const char* fen;
    int depth;
    uint64_t leaves;
};

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
const char* const POSITION_3 = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1";
const char* const POSITION_4 = "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1";
const char* const POSITION_4_MIRRORED = "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1";
const char* const POSITION_5 = "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8";
const char* const POSITION_6 = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";

// Sanitizer builds skip the rows above this many leaves; every position keeps a lower row.
constexpr uint64_t SANITIZED_LEAF_LIMIT = 1000000;

const PerftCase perft_cases[] = {
    // The usual perft suite
    {START, 1, 20},
    {START, 2, 400},
    {START, 3, 8902},
    {START, 4, 197281},
    {START, 5, 4865609},
    {KIWIPETE, 1, 48},
    {KIWIPETE, 2, 2039},
    {KIWIPETE, 3, 97862},
    {KIWIPETE, 4, 4085603},
    {POSITION_3, 1, 14},
    {POSITION_3, 2, 191},
    {POSITION_3, 3, 2812},
    {POSITION_3, 4, 43238},
    {POSITION_3, 5, 674624},
    {POSITION_4, 1, 6},
    {POSITION_4, 2, 264},
    {POSITION_4, 3, 9467},
    {POSITION_4, 4, 422333},
    {POSITION_4_MIRRORED, 1, 6},
    {POSITION_4_MIRRORED, 2, 264},
    {POSITION_4_MIRRORED, 3, 9467},
    {POSITION_4_MIRRORED, 4, 422333},
    {POSITION_5, 1, 44},
    {POSITION_5, 2, 1486},
    {POSITION_5, 3, 62379},
    {POSITION_5, 4, 2103487},
    {POSITION_6, 1, 46},
    {POSITION_6, 2, 2079},
    {POSITION_6, 3, 89890},
    {POSITION_6, 4, 3894594},
    // En passant: a capture the rank pin forbids, one out of check, one that gives check
    {"3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", 5, 185429},
    {"3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", 6, 1134888},
    {"8/8/4k3/8/2p5/8/B2P2K1/8 w - - 0 1", 5, 135655},
    {"8/8/4k3/8/2p5/8/B2P2K1/8 w - - 0 1", 6, 1015133},
    {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 5, 206379},
    {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 6, 1440467},
    // Castling that gives check, castling rights lost by captures on the corners
    {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", 5, 120330},
    {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", 6, 661072},
    {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", 5, 141077},
    {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", 6, 803711},
    {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", 3, 27826},
    {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", 4, 1274206},
    {"r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1", 3, 50509},
    {"r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1", 4, 1720476},
    // Promotions: out of check, under-promotions, promotion that gives check
    {"2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1", 5, 266199},
    {"2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1", 6, 3821001},
    {"8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1", 4, 31961},
    {"8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1", 5, 1004658},
    {"4k3/1P6/8/8/8/8/K7/8 w - - 0 1", 6, 217342},
    {"8/P1k5/K7/8/8/8/8/8 w - - 0 1", 6, 92683},
    {"K1k5/8/P7/8/8/8/8/8 w - - 0 1", 6, 2217},
    {"8/k1P5/8/1K6/8/8/8/8 w - - 0 1", 7, 567584},
    // Checks by a queen and a knight at once; the most legal moves known in one position
    {"8/8/2k5/5q2/5n2/8/5K2/8 b - - 0 1", 4, 23527},
    {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", 1, 218},
};

// The figures that take minutes; run with --gtest_also_run_disabled_tests.
const PerftCase deep_perft_cases[] = {
    {START, 6, 119060324},      {KIWIPETE, 5, 193690690},  {POSITION_3, 6, 11030083},
    {POSITION_4, 5, 15833292},  {POSITION_5, 5, 89941194}, {POSITION_6, 5, 164075551},
};

void expect_perft(Position& pos, const PerftCase& c) {
    SCOPED_TRACE(std::string(c.fen) + " depth " + std::to_string(c.depth));
    ASSERT_EQ(set_position(pos, c.fen), 1) << fen_error;
    EXPECT_EQ(perft(pos, pos.side_to_move, c.depth), c.leaves);
}

TEST(Perft, PublishedCounts) {
    Position pos;
    for (const PerftCase& c : perft_cases)
        if (!SANITIZED_BUILD || c.leaves <= SANITIZED_LEAF_LIMIT) expect_perft(pos, c);
}

TEST(Perft, DISABLED_DeepPublishedCounts) {
    Position pos;
    for (const PerftCase& c : deep_perft_cases) expect_perft(pos, c);
}

// Per-move counts against Stockfish in positions reached by seeded random play from
// positions rich in castling, en passant and promotions. Each position is given
// to Stockfish as the start FEN plus the moves played, so the castling and en-passant state
// it sees comes from the moves, not from a FEN the engine wrote.
TEST(Perft, AgreesWithStockfishAfterRandomPlay) {
    Position pos;
    const std::string path = stockfish_path();
    if (path.empty()) GTEST_SKIP() << "Stockfish is not installed (/usr/games/stockfish); the comparison did not run";
    StockfishPerft stockfish(path);
    ASSERT_TRUE(stockfish.running()) << "Stockfish did not answer \"uci\"";

    // Every third position of a 30-ply game, so the comparison reaches well past the start
    constexpr int GAMES_PER_START = 4, PLIES_PER_GAME = 30, COMPARE_EVERY = 3, DEPTH = 3;
    RandomPlayer player(20240611);
    int positions = 0;
    for (const char* start : random_play_starts) {
        for (int game = 0; game < GAMES_PER_START; game++)
            positions += compare_random_play(pos, stockfish, player, start, PLIES_PER_GAME, COMPARE_EVERY, DEPTH);
    }
    std::printf("compared %d positions with Stockfish\n", positions);
}

}  // namespace
