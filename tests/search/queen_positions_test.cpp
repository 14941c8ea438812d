// SPDX-License-Identifier: GPL-3.0-or-later
// Positions with eight or nine queens, whose material alone runs past the tablebase and mate
// scores: the search must not read their evaluation as a mate (for either side), must find
// the mate there is, and must never stalemate the lone king when another move keeps the game
// going. The evaluation's own bound is tested with the driver (eval_driver_test.cpp).
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "search/search.h"
#include "shell/shell.h"
#include "support/board_helpers.h"
#include "support/search_state.h"

namespace {

// What a move of the side to move does to the other side: mates, stalemates or neither.
enum class Outcome { MATES, STALEMATES, PLAYS_ON };
void PrintTo(Outcome r, std::ostream* out) {
    *out << (r == Outcome::MATES ? "mates" : r == Outcome::STALEMATES ? "stalemates" : "plays on");
}

Outcome outcome_of(Position& pos, const Move& move) {
    const int side = pos.side_to_move, o = side ^ 1;
    Move m = move;
    make_move(pos, side, &m);
    pos.ply++;
    const bool replies = !legal_moves(pos, o).empty();
    const bool check = square_attacked(pos, pos.piece_list[o][0], side) != 0;
    pos.ply--;
    unmake_move(pos, side, &m);
    return replies ? Outcome::PLAYS_ON : check ? Outcome::MATES : Outcome::STALEMATES;
}

// The move of the "bestmove" line ("" when none).
std::string best_move(const std::string& out) {
    const size_t at = out.rfind("bestmove ");
    if (at == std::string::npos) return "";
    const size_t from = at + 9;
    return out.substr(from, out.find_first_of(" \n", from) - from);
}

class QueenPositions : public ::testing::Test {
protected:
    Position pos;
    SearchSettingsGuard settings_;

    // Searches the position to `depth` and checks the answer: no mate claimed against the
    // side with the queens, a mate played when there is one in one, else no stalemate while
    // a move avoids it. Returns the search's output.
    std::string expect_sound_move(const std::string& fen, int depth) {
        start_search_test(pos, fen);
        bool mate_exists = false, play_on_exists = false;
        std::vector<Move> moves = legal_moves(pos, pos.side_to_move);
        for (const Move& m : moves) {
            const Outcome r = outcome_of(pos, m);
            mate_exists |= r == Outcome::MATES;
            play_on_exists |= r == Outcome::PLAYS_ON;
        }
        start_search_test(pos, fen);
        const std::string out = think_to_depth(pos, depth);
        EXPECT_EQ(out.find("score mate -"), std::string::npos) << out;
        const std::string played = best_move(out);
        start_search_test(pos, fen);
        Move m;
        if (!find_move(pos, pos.side_to_move, played, m)) {
            ADD_FAILURE() << "no such move: " << played << "\n" << out;
            return out;
        }
        const Outcome r = outcome_of(pos, m);
        if (mate_exists) {
            EXPECT_EQ(r, Outcome::MATES) << played << "\n" << out;
            EXPECT_NE(out.find("score mate 1 "), std::string::npos) << out;
        } else if (play_on_exists) {
            EXPECT_NE(r, Outcome::STALEMATES) << played << "\n" << out;
        }
        return out;
    }
};

// Two positions where the unbounded evaluation (about +11000) read as "mate -2262" and
// "mate -101" and the first played a stalemate: both mate at once.
TEST_F(QueenPositions, MateInOneIsPlayedWhereTheEvaluationExceedsTheMateBound) {
    for (const char* fen : {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
                            "1k6/pppppppp/8/8/8/QQQQQQQQ/Q7/6K1 w - - 0 1"}) {
        SCOPED_TRACE(fen);
        expect_sound_move(fen, 4);
    }
}

// Random positions of a king and eight or nine queens against a lone king, white to move and
// the black king not in check: a mate when there is one in one, never a stalemate otherwise.
TEST_F(QueenPositions, RandomQueenArmiesMateOrPlayOn) {
    std::mt19937 random(20270104);
    const int count = SANITIZED_BUILD ? 12 : 40;
    for (int made = 0; made < count;) {
        // White king, black king, then the queens, each on an empty square
        const int queens = 8 + int(random() % 2);
        char board[64];
        for (char& c : board) c = '.';
        std::vector<int> squares;
        while (int(squares.size()) < queens + 2) {
            const int sq = int(random() % 64);
            if (board[sq] != '.') continue;
            board[sq] = squares.empty() ? 'K' : squares.size() == 1 ? 'k' : 'Q';
            squares.push_back(sq);
        }
        const int wk = squares[0], bk = squares[1];
        const int dx = wk % 8 - bk % 8, dy = wk / 8 - bk / 8;
        if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) continue;  // kings side by side
        std::string fen;
        for (int rank = 7; rank >= 0; rank--) {
            int empty = 0;
            for (int file = 0; file < 8; file++) {
                const char c = board[rank * 8 + file];
                if (c == '.') {
                    empty++;
                    continue;
                }
                if (empty) fen += char('0' + empty), empty = 0;
                fen += c;
            }
            if (empty) fen += char('0' + empty);
            if (rank) fen += '/';
        }
        fen += " w - - 0 1";
        if (!load_fen(pos, ("setboard " + fen).c_str())) continue;  // black in check: refused
        SCOPED_TRACE(fen);
        expect_sound_move(fen, 3);
        made++;
    }
}

}  // namespace
