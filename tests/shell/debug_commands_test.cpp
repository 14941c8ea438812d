// SPDX-License-Identifier: GPL-3.0-or-later
// The console commands "perft N" and "d" called in-process: per-move counts against
// Stockfish's "go perft" where it is installed, the totals of well-known positions, and
// the position untouched afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "shell/shell.h"
#include "support/engine_tables.h"
#include "support/oracle.h"
#include "support/process.h"

namespace {

// Runs the two console commands in-process with stdout captured and checks what they print. For
// perft, parse turns the text into move/count pairs and a total. These are compared with the fixed
// total of the case, then with a Stockfish divide when one is found. Snapshots taken before the
// command show whether the position came back unchanged. Two further tests cover what that
// comparison does not: the order of the listed moves, and the text of the "d" command.
struct PerftCase {
    const char* name;
    const char* fen;
    int depth;
    uint64_t total;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name where it
// would otherwise dump the raw bytes of the struct.
void PrintTo(const PerftCase& c, std::ostream* os) { *os << c.name; }

// The "move: count" lines of the output in order, and the total line's figure.
struct PerftOutput {
    std::vector<std::pair<std::string, uint64_t>> moves;
    uint64_t total = 0;
    bool has_time_line = false;
};

// The total and time lines are recognised anywhere, but move lines only before the first blank
// line; later text is ignored. Each move line must contain ": ", since the count is read from two
// characters past the colon: "e2e4: 20" gives "e2e4" and 20.
PerftOutput parse(const std::string& out) {
    PerftOutput p;
    std::istringstream in(out);
    std::string line;
    bool after_blank = false;
    while (std::getline(in, line)) {
        if (line.empty()) {
            after_blank = true;
        } else if (line.rfind("Nodes searched: ", 0) == 0) {
            // 16 is the length of the prefix "Nodes searched: ", so the two must change together.
            p.total = std::strtoull(line.c_str() + 16, nullptr, 10);
        } else if (line.rfind("Time: ", 0) == 0) {
            p.has_time_line = true;
        } else if (!after_blank) {
            const size_t colon = line.find(": ");
            p.moves.emplace_back(line.substr(0, colon), std::strtoull(line.c_str() + colon + 2, nullptr, 10));
        }
    }
    return p;
}

std::string fen_now(Position& pos) {
    char fen[128];
    position_to_fen(pos, fen, sizeof fen);
    return fen;
}

class PerftCommand : public ::testing::TestWithParam<PerftCase> {};

TEST_P(PerftCommand, CountsEveryLegalRootMove) {
    Position pos;
    const PerftCase& c = GetParam();
    ASSERT_EQ(set_position(pos, c.fen), 1);
    const std::string before = fen_now(pos);
    // The keys are saved apart from the FEN because the FEN text does not show them; a wrongly
    // restored key would otherwise go unnoticed.
    const uint32_t key = pos.key_check, pawns = pos.pawn_key;
    testing::internal::CaptureStdout();
    command_perft(pos, c.depth);
    const PerftOutput out = parse(testing::internal::GetCapturedStdout());

    // The lines add up to the known total
    uint64_t sum = 0;
    for (const auto& m : out.moves) sum += m.second;
    EXPECT_EQ(out.total, c.total);
    // The sum is checked as well as the printed total, so a missing or miscounted move line fails
    // even when the total is right.
    EXPECT_EQ(sum, c.total);
    EXPECT_TRUE(out.has_time_line);

    // The position is as before
    EXPECT_EQ(fen_now(pos), before);
    EXPECT_EQ(pos.key_check, key);
    EXPECT_EQ(pos.pawn_key, pawns);
    EXPECT_TRUE(position_is_consistent(pos));
    EXPECT_EQ(pos.ply, 1);

    // Move by move, Stockfish agrees
    const std::string sf = stockfish_path();
    // The skip leaves the test here, so the checks above run with or without Stockfish.
    if (sf.empty()) GTEST_SKIP() << "Stockfish is not installed";
    StockfishPerft oracle(sf);
    ASSERT_TRUE(oracle.running());
    const DivideCounts expected = oracle.divide(std::string("position fen ") + c.fen, c.depth);
    DivideCounts got(out.moves.begin(), out.moves.end());
    // Repeated moves merge when the list is turned into DivideCounts, so a smaller size reveals a
    // duplicate.
    EXPECT_EQ(got.size(), out.moves.size()) << "a move is listed twice";
    EXPECT_EQ(got, expected);
}

// The case names become test name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Positions, PerftCommand,
    ::testing::Values(
        PerftCase{"Start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3, 8902},
        PerftCase{"Kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 2, 2039},
        PerftCase{"EnPassantAndPins", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 3, 2812},
        PerftCase{"Promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 2, 264},
        PerftCase{"BlackToMove", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 1, 44}),
    [](const testing::TestParamInfo<PerftCase>& info) { return std::string(info.param.name); });

TEST(PerftCommandOrder, ListsTheMovesInGenerationOrder) {
    Position pos;
    ASSERT_EQ(set_position(pos, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"), 1);
    testing::internal::CaptureStdout();
    command_perft(pos, 1);
    const PerftOutput out = parse(testing::internal::GetCapturedStdout());
    std::vector<std::string> printed;
    for (const auto& m : out.moves) printed.push_back(m.first);
    pos.ply = 1;
    // The list for ply 1 starts at index 0 of move_stack, and the loop below reads up to
    // ply_first_move[2].
    pos.ply_first_move[1] = 0;
    generate_moves(pos, WHITE);  // every move here is legal: the king stands out of reach
    std::vector<std::string> generated;
    for (int i = pos.ply_first_move[1]; i < pos.ply_first_move[2]; i++) {
        move_to_text(pos, pos.move_stack[i].from, pos.move_stack[i].to, pos.move_stack[i].flags);
        // move_text[0] is copied into a string at once because the next conversion reuses it.
        generated.push_back(move_text[0]);
    }
    EXPECT_EQ(printed, generated);
    // 10 moves of the a1 rook, 9 of the h1 rook, 5 king steps and 2 castlings make 26.
    EXPECT_EQ(out.total, 26u);
}

TEST(DCommand, ShowsTheStateOfThePosition) {
    Position pos;
    ASSERT_EQ(set_position(pos, "4k3/8/8/3pP3/8/8/8/4K2R w K d6 0 1"), 1);
    testing::internal::CaptureStdout();
    command_d(pos);
    const std::string out = testing::internal::GetCapturedStdout();
    char keys[128];
    // Each key is padded to eight hex digits, and the three lines are searched for as one block,
    // so they must be adjacent and in this order.
    std::snprintf(keys, sizeof keys, "key_index: %08x\nkey_check: %08x\npawn_key: %08x\n", unsigned(pos.key_index),
                  unsigned(pos.key_check), unsigned(pos.pawn_key));
    for (const std::string& part :
         {std::string(" 5 |   |   |   | p | P |   |   |   |\n"), std::string("     a   b   c   d   e   f   g   h\n"),
          std::string("Side to move: white\n"), std::string("En passant: d6\n"),
          std::string("Castling corners unmoved: K\n"), "Fen: " + fen_now(pos) + "\n", std::string(keys)})
        EXPECT_NE(out.find(part), std::string::npos) << part << "\nin\n" << out;
}

}  // namespace
