// SPDX-License-Identifier: GPL-3.0-or-later
// rays.cpp: builds ray_next and ray_skip, the chained square tables that set the order of
// the generated moves (the generators follow it on the bitboards; the tests walk the tables
// to check them), and the constant bitboards. A walk from square s visits the squares of
// each ray nearest first; ray_skip jumps to the start of the next ray when a square is
// occupied, and s itself marks the end.
#include "board.h"

// Directions per ray kind, in the order the rays are laid out (knight and queen: board.h).
static const Step bishop_steps[4] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
static const Step rook_steps[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

// Returns the square one step from sq, or -1 when it leaves the board.
static int step_square(int sq, Step st) {
    int f = file_of(sq) + st.df, r = rank_of(sq) + st.dr;
    if (f < 0 || f > 7 || r < 0 || r > 7) return -1;
    return r * 8 + f;
}

// Lays out the rays of one piece kind on one square: each ray's squares chain to the next,
// the last square of a ray and every skip entry lead to the first square of the next ray.
static void build_piece_rays(int kind, int s, const Step* steps, int count, int limit) {
    int rays[8][8];
    int length[8];
    int ray_count = 0;
    for (int d = 0; d < count; d++) {
        int n = 0, q = s;
        while (n < limit && (q = step_square(q, steps[d])) >= 0) rays[ray_count][n++] = q;
        if (n > 0) length[ray_count++] = n;
    }
    int first = ray_count > 0 ? rays[0][0] : s;
    ray_next[kind][s][s] = uint8_t(first);
    ray_skip[kind][s][s] = uint8_t(first);
    for (int i = 0; i < ray_count; i++) {
        int next_first = i + 1 < ray_count ? rays[i + 1][0] : s;
        for (int j = 0; j < length[i]; j++) {
            int q = rays[i][j];
            ray_next[kind][s][q] = uint8_t(j + 1 < length[i] ? rays[i][j + 1] : next_first);
            ray_skip[kind][s][q] = uint8_t(next_first);
        }
    }
}

// Pawn kinds: ray_next holds the push squares (two from the start ranks), ray_skip the
// capture squares, toward file a first.
static void build_pawn_rays(int kind, int s) {
    int dr = kind == 1 ? 1 : -1;
    int push1 = step_square(s, {0, int8_t(dr)});
    if (push1 >= 0) {
        ray_next[kind][s][s] = uint8_t(push1);
        int start_rank = rank_of(s) == 1 || rank_of(s) == 6;
        int push2 = step_square(push1, {0, int8_t(dr)});
        if (start_rank && push2 >= 0) ray_next[kind][s][push1] = uint8_t(push2);
    }
    // Capture directions in table order: white (-1,+1), (+1,+1); black (+1,-1), (-1,-1).
    Step caps[2] = {{int8_t(kind == 1 ? -1 : 1), int8_t(dr)}, {int8_t(kind == 1 ? 1 : -1), int8_t(dr)}};
    int c[2], n = 0;
    for (const Step& st : caps) {
        int q = step_square(s, st);
        if (q >= 0) c[n++] = q;
    }
    ray_skip[kind][s][s] = uint8_t(n > 0 ? c[0] : s);
    if (n > 0) ray_skip[kind][s][c[0]] = uint8_t(n > 1 ? c[1] : s);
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

// Builds both ray tables for kinds 1..7 (kind 0 is never used), and the bitboards.
void init_ray_tables() {
    init_bitboards();
    for (int k = 0; k < 8; k++)
        for (int s = 0; s < 64; s++)
            for (int q = 0; q < 64; q++) ray_next[k][s][q] = ray_skip[k][s][q] = uint8_t(s);
    for (int s = 0; s < 64; s++) {
        build_pawn_rays(1, s);
        build_piece_rays(KNIGHT, s, knight_steps, 8, 1);
        build_piece_rays(BISHOP, s, bishop_steps, 4, 7);
        build_piece_rays(ROOK, s, rook_steps, 4, 7);
        build_piece_rays(QUEEN, s, queen_steps, 8, 7);
        build_piece_rays(KING, s, queen_steps, 8, 1);
        build_pawn_rays(7, s);
    }
}
