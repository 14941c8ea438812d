// SPDX-License-Identifier: GPL-3.0-or-later
// king_tour.h: a long game without a pawn move, a capture or a repeated position, for the
// fifty-move rule. From "7k/8/8/8/8/8/8/K7 w - - 0 1" the white king walks a loop of seven
// squares and the black king one of eight, so a position comes back only after 112
// half-moves.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> king_tour(int half_moves) {
    static const char* const white_loop[7] = {"a1b1", "b1c1", "c1c2", "c2b3", "b3a3", "a3a2", "a2a1"};
    static const char* const black_loop[8] = {"h8g8", "g8f8", "f8f7", "f7f6", "f6g6", "g6h6", "h6h7", "h7h8"};
    std::vector<std::string> moves;
    for (int i = 0; i < half_moves; i++) moves.push_back(i % 2 ? black_loop[(i / 2) % 8] : white_loop[(i / 2) % 7]);
    return moves;
}

constexpr const char* KING_TOUR_FEN = "7k/8/8/8/8/8/8/K7 w - - 0 1";
