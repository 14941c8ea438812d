// SPDX-License-Identifier: GPL-3.0-or-later
// heavies.cpp: rooks and queens. Placement, open and half-open files, rooks behind passed
// pawns or stuck behind their own, doubled rooks, the seventh rank and the heavy pieces'
// tropism toward the enemy king. Reads the pawn-file words and the attack maps; writes
// mobility_count, rook_open_file, seventh_rank_heavies and the king-tropism counters.
#include <algorithm>
#include <cstdlib>

#include "eval.h"

// Rook placement, white's view; black reads the rank-mirrored square.
// clang-format off
static const int16_t rook_square[64] = {
//  a   b   c   d   e   f   g   h
   -1,  1,  3,  5,  5,  3,  1, -1,   // rank 1
   -9,  1,  3,  5,  5,  3,  1, -9,   // rank 2
   -9,  1,  3,  5,  5,  3,  1, -9,   // rank 3
   -9,  1,  3,  5,  5,  3,  1, -9,   // rank 4
    0,  1,  3,  5,  5,  3,  1,  0,   // rank 5
    0,  1,  3,  5,  5,  3,  1,  0,   // rank 6
    0,  1,  3,  5,  5,  3,  1,  0,   // rank 7
    0,  1,  3,  5,  5,  3,  1,  0,   // rank 8
};

// Queen placement, white's view; black reads the rank-mirrored square.
static const int16_t queen_square[64] = {
//  a   b   c   d   e   f   g   h
   -9, -8,  0,  0,  0,  0, -8, -9,   // rank 1
   -9,  1,  3,  3,  3,  3,  1, -9,   // rank 2
   -9,  1,  2,  4,  4,  2,  1, -9,   // rank 3
   -9,  1,  4,  6,  6,  4,  1, -9,   // rank 4
    0,  1,  4,  6,  6,  4,  1,  0,   // rank 5
    0,  1,  3,  6,  6,  3,  1,  0,   // rank 6
    0,  1,  3,  4,  4,  3,  1,  0,   // rank 7
    0,  0,  0,  0,  0,  0,  0,  0,   // rank 8
};
// clang-format on

// A rook behind its own front pawn, by that pawn's rank counted from the own side.
static const int16_t blocked_rook[8] = {0, 4, 4, 2, 1, 0, 0, 0};

// Tropism units by file distance (rook, queen) or king distance (queen) to the enemy king,
// and the queen's units against its own king by file distance.
static const int16_t rook_file_tropism[8] = {4, 3, 1, 0, 0, 0, 0, 0};
static const int16_t queen_file_tropism[8] = {5, 4, 3, 0, 0, 0, 0, 0};
static const int16_t queen_king_tropism[8] = {4, 4, 4, 2, 1, 0, 0, 0};
static const int16_t queen_own_king_tropism[8] = {0, 0, 0, 0, 1, 3, 3, 5};

// Half-open file words that make the enemy front pawn a target for a rook: isolated,
// backward, unsupportable, held by a single covered advance, or with a contested advance.
constexpr uint16_t ROOK_TARGET_BITS =
    PAWN_ISOLATED | PAWN_BACKWARD | PAWN_UNSUPPORTABLE | PAWN_COVERED_ADVANCE | PAWN_STOP_CONTESTED;

// A rank counted from the colour's own side.
static inline int own_rank(int color, int rank) { return color == WHITE ? rank : 7 - rank; }

// The squares ahead of sq as `color` advances: the higher ranks for white, the lower for black
// (the rest of sq's own rank comes along; a file mask keeps one square a rank).
static inline uint64_t squares_ahead(int color, int sq) {
    return color == WHITE ? ~uint64_t(1) << sq : (uint64_t(1) << sq) - 1;
}

// Tells whether a rook of `color` attacks the enemy front pawn on file f.
static inline bool rook_hits_front_pawn(const Position& pos, int color, int f) {
    return attacked_by(color, ROOK, front_pawn_square(pos, color ^ 1, f));
}

// Middle-game rook: mobility, placement, the file it stands on, doubling, the seventh rank
// and tropism.
int16_t rook_term(const Position& pos, int s) {
    const int c = pos.board_color[s], e = c ^ 1;
    const int w = relative_square(c, s), f = file_of(s), r = rank_of(w);
    const int ek = pos.piece_list[e][0];
    // File distance to the enemy king, worked out only on the paths that use it
    auto king_files = [&]() { return std::abs(file_of(ek) - f); };

    // 1. Mobility, pin, placement and a connected rook
    ev.mobility_count[c] += ev.safe_mobility[s] / 2;
    int v = pin_penalty(pos, s) + rook_square[w];
    if (attacked_by(c, ROOK, s)) v += 2;
    int kd = 7;

    if (pos.pawns_on_file[c][f] > 0) {
        // 2. A file with own pawns: behind a passer, stuck behind the front pawn, or past it
        const uint16_t word = ev.pawn_file_info[c][f];
        const int front_sq = front_pawn_square(pos, c, f), front = own_rank(c, rank_of(front_sq));
        if (word & PAWN_PASSED) {
            v += r < front ? 11 : 5;
        } else if (r < front) {
            const bool advanced_duo = (word & PAWN_DUO) && front > 2;
            if (!advanced_duo && pos.pawn_attack_count[e][front_sq] == 0) {
                v -= 2 * blocked_rook[front];
                if (word & PAWN_PATH_CLOSED) v -= 5;
            }
        } else {
            kd = king_files();
        }
    } else {
        // 3. A file without own pawns: open, on an enemy passer, or half-open on a pawn
        kd = king_files();
        const uint16_t enemy = ev.pawn_file_info[e][f];
        if (pos.pawns_on_file[e][f] == 0) {
            v += 10;
            if (file_of(ek) == f) v += 10;
        } else if (enemy & PAWN_PASSED) {
            v += r >= own_rank(c, front_pawn_rank(pos, e, f)) ? 10 : 8;
        } else if (!(enemy & PAWN_WEAK)) {
            v += 2;
        } else {
            v += 5;
            if (rook_hits_front_pawn(pos, c, f))
                v += 4;
            else if (enemy & ROOK_TARGET_BITS)
                v += 6;
            if (enemy & PAWN_STOP_ATTACKED) v += 2;
        }
        if (ev.rook_open_file[c] == 0xFF)
            ev.rook_open_file[c] = uint8_t(f);
        else if (ev.rook_open_file[c] == f && ((enemy & PAWN_WEAK) || kd <= 2))
            v += 7;
    }

    // 4. Seventh rank, more for the second heavy piece there
    if (r == 6 && (own_rank(c, rank_of(ek)) >= 6 || pos.type_count[c][QUEEN] > 0)) {
        v += 25;
        if (ev.seventh_rank_heavies[c] > 0) v += 40;
        ev.seventh_rank_heavies[c]++;
    }

    // 5. Tropism toward the enemy king
    ev.king_tropism[e] += std::max(rook_file_tropism[kd], minor_tropism[distance_max[s][ek]]);
    return int16_t(v);
}

// Middle-game queen: mobility, placement, tropism toward both kings and the seventh rank.
int16_t queen_term(const Position& pos, int s) {
    const int c = pos.board_color[s], e = c ^ 1;
    const int f = file_of(s), w = relative_square(c, s);
    const int ek = pos.piece_list[e][0];

    // 1. Mobility and placement (the pin comes last)
    ev.mobility_count[c] += ev.safe_mobility[s] / 2;
    int v = queen_square[w];

    // 2. Behind its own pawns (one ahead of it on its file) the queen does not bear on the
    //    king's file
    const int kd = file_pawns(pos, c, f) & squares_ahead(c, s) ? 7 : std::abs(file_of(ek) - f);

    // 3. Tropism toward the enemy king, and away from its own
    ev.king_tropism[e] += std::max(queen_file_tropism[kd], queen_king_tropism[distance_max[s][ek]]);
    ev.king_tropism[c] += queen_own_king_tropism[std::abs(file_of(pos.piece_list[c][0]) - f)];

    // 4. Seventh rank
    if (rank_of(w) == 6 && (own_rank(c, rank_of(ek)) >= 6 || pos.type_count[c][ROOK] > 0)) {
        if (ev.seventh_rank_heavies[c] > 0) v += 40;
        ev.seventh_rank_heavies[c]++;
    }
    return int16_t(v + pin_penalty(pos, s));
}

// Endgame rook: mobility, open files and enemy targets, its own passers, and the seventh rank.
int16_t rook_end_term(const Position& pos, int s) {
    const int c = pos.board_color[s], e = c ^ 1;
    const int f = file_of(s), r = own_rank(c, rank_of(s));
    const int ek = pos.piece_list[e][0];

    // 1. Pin and mobility
    int v = pin_penalty(pos, s) + ev.safe_mobility[s];

    if (pos.pawns_on_file[c][f] == 0) {
        // 2. A file without own pawns
        const uint16_t enemy = ev.pawn_file_info[e][f];
        if (pos.pawns_on_file[e][f] == 0) {
            v += 6;
        } else if (enemy & PAWN_PASSED) {
            v += r >= own_rank(c, front_pawn_rank(pos, e, f)) ? 10 : 8;
        } else if (enemy & PAWN_WEAK) {
            if (rook_hits_front_pawn(pos, c, f)) v += 4;
            if (enemy & ROOK_TARGET_BITS) {
                v += 6;
                if (enemy & PAWN_STOP_ATTACKED) v += 7;
            }
        }
    } else {
        // 3. A file with own pawns
        const uint16_t word = ev.pawn_file_info[c][f];
        const int front = own_rank(c, front_pawn_rank(pos, c, f));
        if (word & PAWN_PASSED) {
            v += r < front ? 11 : 5;
        } else if (r < front) {
            if (word & PAWN_PATH_CLOSED) v -= 5;
            v -= blocked_rook[front];
            if (pos.pawn_count[c] > 5) v += (5 - pos.pawn_count[c]) * 4;
        }
    }

    // 4. Seventh rank with the enemy king on its back two ranks
    if (r == 6 && own_rank(c, rank_of(ek)) >= 6) v += 25;
    return int16_t(v);
}
