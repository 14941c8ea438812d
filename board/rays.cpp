// SPDX-License-Identifier: GPL-3.0-or-later
// rays.cpp: builds the constant bitboards of the board's geometry: knight jumps, king
// steps, the eight rays from each square, the lines through it and the squares between two
// squares on a line. The move generators and the evaluation's attack maps read them.
#include "board.h"

// Returns the square one step from sq, or -1 when it leaves the board.
static int step_square(int sq, Step st) {
    int f = file_of(sq) + st.df, r = rank_of(sq) + st.dr;
    if (f < 0 || f > 7 || r < 0 || r > 7) return -1;
    return r * 8 + f;
}

// Fills the constant bitboards: knight jumps, king steps, the rays and lines through each
// square and the squares between two squares on a line.
static void init_bitboards() {
    for (int s = 0; s < 64; s++) {
        knight_bits[s] = king_bits[s] = diagonal_bits[s] = straight_bits[s] = 0;
        for (const Step& st : knight_steps) {
            const int q = step_square(s, st);
            if (q >= 0) knight_bits[s] |= square_bit(q);
        }
        for (int t = 0; t < 64; t++) between_bits[s][t] = 0;
        for (int d = 0; d < 8; d++) {
            uint64_t path = 0;
            for (int q = step_square(s, queen_steps[d]); q >= 0; q = step_square(q, queen_steps[d])) {
                between_bits[s][q] = path;
                path |= square_bit(q);
            }
            ray_bits[d][s] = path;
            (d < 4 ? straight_bits : diagonal_bits)[s] |= path;
            const int q = step_square(s, queen_steps[d]);
            if (q >= 0) king_bits[s] |= square_bit(q);
        }
    }
}

// Builds the constant bitboards (start-up).
void init_ray_tables() { init_bitboards(); }
