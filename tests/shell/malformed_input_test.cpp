// SPDX-License-Identifier: GPL-3.0-or-later
// Malformed input: thousands of "position" and "setoption" lines made by mutating good ones
// (bytes changed, dropped and inserted, fields swapped and cut, odd move texts, huge numbers)
// go through the command loop's handler. Whatever the line, the engine answers at most with
// "info string" lines and is left with a board it can play: tables consistent with a rebuild,
// one king each, no pawn on the first or last rank, the side not to move not in check, and
// move generation, make and take-back working on it. Built with the sanitizers in CI.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "search/search.h"
#include "shell/shell.h"
#include "support/engine_tables.h"
#include "support/search_state.h"

namespace {

const char* const good_lines[] = {
    "position startpos",
    "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1",
    "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 moves e1c1 h3g2",
    "position fen rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2 moves g1f3",
    "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1 moves e2e4 f4e3",
    "position fen 4k3/1P6/8/8/8/8/6p1/4K3 w - - 0 1 moves b7b8q g2g1n",
    "position fen rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 2 moves d5c6",
    "setoption name MultiPV value 3",
    "setoption name Extensions value -4",
    "setoption name Contempt value 25",
    "setoption name Style value risky",
    "setoption name Knowledge value none",
    "setoption name Nullmove_(R) value 4",
    "setoption name MultiPV_Search value fast",
};

const char* const odd_tokens[] = {
    "moves", "fen", "startpos", "-", "w", "b", "KQkq", "Kq", "e3", "e6", "z9", "h9", "0", "1", "9", "99999999999999999999",
    "-2147483649", "e7e8q", "e2e1", "a1h8", "e1g1", "0-0", "O-O-O", "o-o", "Sf3", "S1f3", "ed", "e8", "e4", "Kee2",
    "8/8/8/8/8/8/8/8", "kK6/8/8/8/8/8/8/8", "9/8/8/8/8/8/8/8", "pppppppp/8/8/8/8/8/8/PPPPPPPP", "k7/8/8/8/8/8/8/7K",
    "rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN", ";", ";;", "\t", "\r", "name", "value", "Clear", "MultiPV",
};

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// One random mutation of a line.
std::string mutate(std::string line, std::mt19937& rng) {
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    const int kind = int(pick(8));
    if (kind <= 2 && !line.empty()) {  // change, drop or insert bytes (never a line feed)
        for (int n = 1 + int(pick(4)); n > 0; n--) {
            const size_t at = pick(line.size());
            const char c = char(1 + pick(255));
            if (c == '\n') continue;
            if (kind == 0) line[at] = c;
            if (kind == 1) line.erase(at, 1);
            if (kind == 2) line.insert(at, 1, c);
            if (line.empty()) break;
        }
        return line;
    }
    std::vector<std::string> words = split(line);
    if (words.empty()) return line;
    if (kind == 3) words[pick(words.size())] = odd_tokens[pick(sizeof odd_tokens / sizeof *odd_tokens)];
    if (kind == 4) words.insert(words.begin() + long(pick(words.size() + 1)), odd_tokens[pick(sizeof odd_tokens / sizeof *odd_tokens)]);
    if (kind == 5) words.resize(1 + pick(words.size()));
    if (kind == 6 && words.size() > 2) std::swap(words[1 + pick(words.size() - 1)], words[1 + pick(words.size() - 1)]);
    if (kind == 7) words[pick(words.size())] += std::string(100 + pick(200), char('a' + pick(8)));
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Checks that the board is one the engine can play.
void expect_playable_board(Position& pos, const std::string& line) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(position_is_consistent(pos));
    int kings[2] = {0, 0};
    for (int sq = 0; sq < 64; sq++) {
        if (pos.board_color[sq] == EMPTY) continue;
        if (pos.board_piece[sq] == KING) kings[pos.board_color[sq]]++;
        if (pos.board_piece[sq] == PAWN) {
            EXPECT_TRUE(rank_of(sq) != 0 && rank_of(sq) != 7) << sq;
        }
    }
    ASSERT_EQ(kings[WHITE], 1);
    ASSERT_EQ(kings[BLACK], 1);
    EXPECT_FALSE(square_attacked(pos, pos.piece_list[pos.side_to_move ^ 1][0], pos.side_to_move));
    pos.ply = 1;
    pos.ply_first_move[1] = 0;
    ordering.hash_move = 0;
    perft(pos, pos.side_to_move, 2);  // generation, make and take-back on the board
    EXPECT_TRUE(position_is_consistent(pos));
}

TEST(MalformedInput, PositionAndOptionLinesLeaveAPlayableBoard) {
    Position pos;
    init_engine_tables(pos);
    SearchSettingsGuard guard;
    std::mt19937 rng(20261216);
    const size_t count = sizeof good_lines / sizeof *good_lines;
    for (int i = 0; i < 3000; i++) {
        std::string line = good_lines[std::uniform_int_distribution<size_t>(0, count - 1)(rng)];
        for (int n = 1 + i % 3; n > 0; n--) line = mutate(line, rng);
        // Only what still reads as these two commands; a table re-size is tested elsewhere
        const bool command_kept = line.compare(0, 8, "position") == 0 || line.compare(0, 9, "setoption") == 0;
        if (!command_kept || line.find("Hash") != std::string::npos) continue;
        const bool is_position = line.compare(0, 8, "position") == 0;
        testing::internal::CaptureStdout();
        execute_command(pos, line.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        for (const std::string& answer : split_lines(out)) EXPECT_EQ(answer.rfind("info string ", 0), 0u) << answer;
        if (!is_position) execute_command(pos, "position startpos moves d2d4");  // the options meet a board
        expect_playable_board(pos, line);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
