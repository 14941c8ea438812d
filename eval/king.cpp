// SPDX-License-Identifier: GPL-3.0-or-later
// king.cpp: king safety (shelter, storms, the back rank, attacks on the king zone, flight
// squares, discovered threats and tropism), the quick king-danger estimate of the lazy
// bound, and the development terms of the opening. Reads the shelter figures and file
// words, the attack maps and king zones, the bishop colours, the heavies on the seventh and
// the tropism counters; writes king_attack, king_danger_flag and development_flag.
#include <initializer_list>

#include "eval.h"

// clang-format off
// Exposure of a king by its square, white's view; black reads the rank-mirrored square.
static const uint8_t king_exposure[64] = {
//   a   b   c   d   e   f   g   h
     5,  5,  7,  8,  8,  7,  2,  2,   // rank 1
     5,  5,  8,  9,  9,  7,  2,  2,   // rank 2
    11, 11, 11, 11, 11, 11, 11, 11,   // rank 3
    16, 16, 16, 16, 16, 16, 16, 16,   // rank 4
    19, 19, 19, 19, 19, 19, 19, 19,   // rank 5
    28, 28, 28, 28, 28, 28, 28, 28,   // rank 6
    28, 28, 28, 28, 28, 28, 28, 28,   // rank 7
    28, 28, 28, 28, 28, 28, 28, 28,   // rank 8
};
// clang-format on

// Weight of the shelter figure by the enemy's piece count 0..16.
static const int16_t piece_count_weight[17] = {0, 0, 0, 3, 3, 4, 4, 5, 5, 7, 7, 8, 8, 8, 8, 8, 8};
// The weight for p enemy pieces; a set-up position may hold more than a game can (16 and
// beyond weigh as 16).
static int count_weight(int p) { return piece_count_weight[p < 16 ? p : 16]; }

// Danger factor by the danger count (0..24 and above).
static const int16_t danger_factor[25] = {19, 19, 19, 19, 19, 19, 20, 20, 21, 21, 22, 22, 23,
                                          23, 24, 24, 25, 25, 26, 26, 27, 27, 28, 28, 29};

// Tropism factor by the tropism counter (0..26 and above).
static const int16_t tropism_factor[27] = {0,  1,  2,  3,  5,  7,  9,   12,  17,  22,  27,  32,  37, 42,
                                           47, 52, 60, 68, 76, 84, 92, 100, 108, 116, 124, 132, 140};

static int exposure_of(int color, int sq) { return king_exposure[relative_square(color, sq)]; }

// A square "holding a pawn" (or a queen) holds one of either colour.
static bool has(const Position& pos, int sq, int type) { return pos.board_piece[sq] == type; }

static bool edge_square(int sq) {
    const int f = file_of(sq), r = rank_of(sq);
    return f == 0 || f == 7 || r == 0 || r == 7;
}

// The board as `color` sees it: black's bitboards turned over rank by rank (their bytes
// reversed), so that the squares below, named from white's side, serve both colours.
static inline uint64_t seen_by(int color, uint64_t b) { return color == WHITE ? b : __builtin_bswap64(b); }
enum : int { A1 = 0, B1 = 1, C1 = 2, D1 = 3, E1 = 4, F1 = 5, G1 = 6, H1 = 7, A2 = 8, B2 = 9, D2 = 11, E2 = 12, F2 = 13,
             G2 = 14, H2 = 15, F3 = 21, G3 = 22, H6 = 47, H7 = 55, H8 = 63 };
constexpr uint64_t bit(int sq) { return uint64_t(1) << sq; }
constexpr uint64_t FILE_H_BITS = 0x8080808080808080ull;

// Returns the tropism and danger term of a king: (tropism factor x danger factor) >> 4. The
// danger count is a full int: piled-up shelter, storm and zone figures may pass 127.
int king_danger_penalty(int tropism, int danger) {
    const int t = tropism < 0 ? 0 : tropism > 26 ? 26 : tropism;
    const int d = danger > 24 ? 24 : danger;
    return (tropism_factor[t] * danger_factor[d]) >> 4;
}

// Tells whether the Style option raises the danger of `color`'s king: risky against the
// engine's opponent, solid for the engine's own king.
static bool style_raises_danger(int color) {
    return (style_risky && ev.engine_color != color) || (style_solid && ev.engine_color == color);
}

// Fills king_danger_estimate of both colours from the shelter figures and the king's
// exposure, for the lazy bound.
void king_danger_estimate_term(const Position& pos) {
    for (int c = 0; c < 2; c++) {
        const int e = c ^ 1, p = pos.piece_count[e];
        if (pos.type_count[e][QUEEN] == 0 || p <= 1) continue;
        const int k = pos.piece_list[c][0], kf = file_of(k);
        int v;
        if (kf > 4) {
            v = ev.kingside_shelter[c] * 5 / 3;
        } else if (kf < 3) {
            v = ev.queenside_shelter[c] * 5 / 3;
        } else {
            v = p + 5;
            if (!has(pos, relative_square(c, 11), PAWN)) v += 4;  // d2
            if (!has(pos, relative_square(c, 12), PAWN)) v += 4;  // e2
        }
        // v and the weight are never negative: halving is a shift
        ev.king_danger_estimate[c] += int16_t(-((count_weight(p) * v) >> 1) - exposure_of(c, k) * (p - 1));
    }
}

void reset_king_tropism() { ev.king_tropism[WHITE] = ev.king_tropism[BLACK] = 0; }

// Pawn storms on two files of the wing of `color`'s king: an enemy-free file invites the
// rooks, an advancing enemy pawn with an open path costs by how far it has come.
static inline void storm_files(const Position& pos, int color, int first, int second, int& danger, int& ks) {
    const int e = color ^ 1;
    for (int file : {first, second}) {
        if (pos.pawns_on_file[e][file] == 0) {
            danger += 2 * pos.type_count[e][ROOK];
        } else if (!(ev.pawn_file_info[e][file] & PAWN_PATH_CLOSED)) {
            const int r = front_pawn_rank(pos, e, file);
            ks += 4 * (color == WHITE ? r : 7 - r) - 28;
        }
    }
}

// The shelter figure of a king on the king side (files f to h), white's view mirrored.
static void kingside_danger(const Position& pos, int color, int p, int& danger, int& ks) {
    const int e = color ^ 1, k = relative_square(color, pos.piece_list[color][0]);
    const uint64_t pawns = seen_by(color, pos.type_bits[PAWN]), rooks = seen_by(color, pos.type_bits[ROOK]);
    danger = ev.kingside_shelter[color];
    // 1. A king that has not castled shuts its own rook in
    if ((k == F1 || k == G1) && (rooks & (bit(G1) | bit(H1) | bit(H2)))) {
        danger += 3;
        ks -= 10;
    }
    if (k == G1 && !(pawns & bit(F2))) danger += 2;
    // 2. The hole on g2, deeper with an enemy wedge on f3 against the f2 pawn
    if (!(pawns & bit(G2))) {
        const uint64_t wedge = seen_by(color, pos.color_bits[e] & (pos.type_bits[PAWN] | pos.type_bits[BISHOP]));
        if ((wedge & bit(F3)) && (pawns & bit(F2))) danger += 10;
        const int shade = square_color[relative_square(color, G2)];  // the bishops that guard it: light ones for white
        if (!ev.bishop_colors[color][shade]) {
            danger += ev.bishop_colors[e][shade] ? 5 : 3;
        } else if (!(seen_by(color, ev.attack_bb[color][BISHOP] | pos.type_bits[BISHOP]) & bit(G2))) {
            danger += 2;
            if (ev.bishop_colors[e][shade]) danger += 3;
        }
    }
    // 3. Kings on opposite wings: pawn storms on the g- and h-files
    if (file_of(pos.piece_list[e][0]) <= 3 && p > 2) {
        danger += 6;
        storm_files(pos, color, 6, 7, danger, ks);
    }
    // 4. The open h-file with an enemy rook on it
    if (!(pos.type_bits[PAWN] & FILE_H_BITS) && pos.type_count[e][ROOK] > 0 &&
        ((pawns & bit(F2)) || (seen_by(color, pos.color_bits[e] & pos.type_bits[PAWN]) & bit(G3))) &&
        (rooks & (bit(H6) | bit(H7) | bit(H8))))
        danger += 25;
}

// The shelter figure of a king on the queen side (files a to c), white's view mirrored.
static void queenside_danger(const Position& pos, int color, int p, int& danger, int& ks) {
    const int e = color ^ 1, k = relative_square(color, pos.piece_list[color][0]);
    const uint64_t pawns = seen_by(color, pos.type_bits[PAWN]), rooks = seen_by(color, pos.type_bits[ROOK]);
    danger = ev.queenside_shelter[color];
    if ((k == B1 || k == C1) && (rooks & (bit(A1) | bit(A2) | bit(B1)))) {
        danger += 3;
        ks -= 5;
    }
    if (!(pawns & bit(B2))) {
        const int shade = square_color[relative_square(color, B2)];  // dark ones for white
        if (!ev.bishop_colors[color][shade]) {
            danger += ev.bishop_colors[e][shade] ? 3 : 2;
        } else if (!(seen_by(color, ev.attack_bb[color][BISHOP] | pos.type_bits[BISHOP]) & bit(B2))) {
            danger += 1;
            if (ev.bishop_colors[e][shade]) danger += 1;
        }
    }
    if (file_of(pos.piece_list[e][0]) >= 4 && p > 2) {
        danger += 6;
        if (ev.engine_color == color) danger += 4;
        storm_files(pos, color, 1, 0, danger, ks);
    }
}

// The danger figure of a king still in the centre: missing or blocked centre pawns, and
// with castling still ahead, the figure of the wing it will castle to.
static int centre_danger(const Position& pos, int color, int p) {
    const int e = color ^ 1;
    const uint64_t pawns = seen_by(color, pos.type_bits[PAWN]);
    const uint64_t own_pawns = pawns & seen_by(color, pos.color_bits[color]);
    int danger = p + 4;
    for (int file = 3; file <= 4; file++) {
        if (pawns & bit(8 + file)) continue;  // second rank
        danger += 3;
        if (!(own_pawns & bit(16 + file))) {  // third rank
            danger += 2;
            danger += pos.pawns_on_file[color][file] == 0 ? 3 : 1;
        }
    }
    if (!ev.development_flag[color]) return danger;

    // The figure of each wing as it will stand after castling
    const uint64_t occupied = seen_by(color, occupied_bits(pos));
    int kingside = ev.kingside_shelter[color], queenside = ev.queenside_shelter[color];
    if (occupied & bit(F1)) {
        kingside += 2;
        // the squares beside the king's path: e2 and g2 for white, e8 and g8 for black
        const uint64_t beside = color == WHITE ? bit(E2) | bit(G2) : bit(E1) | bit(G1);
        if ((occupied & beside) == beside) kingside += 1;
    }
    if (occupied & bit(G1)) kingside += 2;
    queenside += 2 * int(((occupied >> B1) & 1) + ((occupied >> C1) & 1) + ((occupied >> D1) & 1));
    const int enemy_king_file = file_of(pos.piece_list[e][0]);
    if (enemy_king_file >= 5) queenside += 3;
    if (enemy_king_file <= 2) kingside += 3;
    int reference;
    if (pos.square_move_count[relative_square(color, A1)] != 0)
        reference = kingside;
    else if (pos.square_move_count[relative_square(color, H1)] != 0)
        reference = queenside;
    else
        reference = kingside < queenside ? kingside : queenside;
    if (danger > reference) danger -= (danger - reference) / 2;
    return danger;
}

// Returns the king-safety value of `color`'s king (the driver keeps min(0, value)); adds the
// attacks found to king_attack of the enemy, sets king_danger_flag and development_flag.
// `covered` is attacked_squares of the enemy, which the driver has at hand.
int16_t king_safety_term(const Position& pos, int color, uint64_t covered) {
    const int e = color ^ 1, p = pos.piece_count[e];
    const int k = pos.piece_list[color][0], kf = file_of(k);
    const bool enemy_queen = pos.type_count[e][QUEEN] > 0;
    int danger = 0;  // the danger count: wide, it must never wrap
    int ks;

    // 1. With the enemy queen and two more pieces: shelter by wing (branch A)
    if (enemy_queen && p > 1) {
        ks = -exposure_of(color, k) * (p - 1);
        // Castling was open at the root: still open keeps the development terms on, lost costs
        ev.development_flag[color] = 0;
        if (ev.root_castling[color] && !pos.has_castled[color]) {
            const bool can_castle = pos.square_move_count[king_home[color]] == 0 &&
                                    (pos.square_move_count[relative_square(color, A1)] == 0 ||
                                     pos.square_move_count[relative_square(color, H1)] == 0);
            if (can_castle)
                ev.development_flag[color] = 1;
            else
                ks -= 50;
        }
        if (kf >= 5)
            kingside_danger(pos, color, p, danger, ks);
        else if (kf <= 2)
            queenside_danger(pos, color, p, danger, ks);
        else
            danger = centre_danger(pos, color, p);
    } else {
        // 2. Otherwise the king belongs in the centre (branch B)
        ev.development_flag[color] = 0;
        ks = king_endgame_value(color, k);
        if (p > 2) {
            const int x = exposure_of(color, k);
            ks -= (p - 1) * (x < 12 ? x : 12);
        }
    }

    // 3. Back rank: every square in front of the king (its zone off its own rank) holds a
    //    pawn or is covered
    const uint64_t zone = ev.attack_bb[color][KING];
    if (ev.game_phase == 2 && relative_square(color, k) < 8) {
        const uint64_t front = zone & ~(uint64_t(0xFF) << (k & 56));
        if (!(front & ~pos.type_bits[PAWN] & ~covered))
            ks -= 4 + 4 * (pos.type_count[e][ROOK] + pos.type_count[e][QUEEN]);
    }

    // 4. The king zone: attacked squares, undefended ones hit twice, flight squares
    int attacks = 0;
    const uint64_t hit = zone & covered;
    const bool flight = (zone & ~hit & ~pos.color_bits[color]) != 0;
    if (hit) {
        danger += count_squares(hit);
        const uint64_t guarded = ev.attack_bb[color][KNIGHT] | ev.attack_bb[color][BISHOP] | ev.attack_bb[color][ROOK] |
                                 ev.attack_bb[color][QUEEN] | pawn_attack_bits(pos, color);  // by anything but the king
        for (uint64_t b = hit & ~guarded; b; b &= b - 1) {
            const int z = __builtin_ctzll(b);
            if (ev.attack_count[e][z] + pos.pawn_attack_count[e][z] < 2) continue;
            const bool orthogonal = file_of(z) == kf || rank_of(z) == rank_of(k);
            if (attacked_by(e, QUEEN, z)) {
                danger += 8;
                attacks++;
            } else if (attacked_by(e, ROOK, z) && orthogonal) {
                danger += edge_square(z) ? 6 : 3;
                attacks++;
            } else if (attacked_by(e, BISHOP, z) && !orthogonal) {
                danger += 2;
            }
        }
    }
    if (!flight) danger += 1;

    // 5. Enemy heavies on the seventh with the king at home (its first three ranks)
    if (ev.seventh_rank_heavies[e] > 1 && relative_square(color, k) < 24) danger += 3;

    // 6. Weight of the danger count by the enemy's pieces (the count is never negative, so
    //    its halves are shifts)
    const bool style = style_raises_danger(color);
    if (enemy_queen && p > 1) {
        if (p > 2) {
            if (style) danger += p - 1;
            ks -= (count_weight(p) * danger) >> 1;
        } else {
            ks -= danger + (danger >> 1);
        }
    } else {
        ks -= danger >> 1;
    }

    // 7. Discovered threats on the king; the attacks counted
    if (ev.discovery_threat[k] != 0) {
        attacks++;
        ks -= 8;
    }
    if (attacks > 0) {
        ev.king_attack[e] += int16_t(attacks);
        if (enemy_queen) ev.king_danger_flag[color] += 1;
        ks -= 10;
    }

    // 8. Tropism, doubled under the Style option, against the danger count
    int tropism = ev.king_tropism[color];
    if (style && tropism < 30) tropism *= 2;
    ks -= king_danger_penalty(tropism, danger);
    return int16_t(ks);
}
int16_t king_safety_term(const Position& pos, int color) {
    return king_safety_term(pos, color, attacked_squares(pos, color ^ 1));
}

// Development terms of the opening for `color`: minor pieces still at home while castling
// is ahead, and centre pawns blocked on their own second rank.
void development_term(const Position& pos, int color) {
    auto at = [&](int white_sq, int type) { return pos.board_piece[relative_square(color, white_sq)] == type; };
    if (ev.development_flag[color]) {
        const int n = at(1, KNIGHT) + at(2, BISHOP) + at(5, BISHOP) + at(6, KNIGHT);  // b1 c1 f1 g1
        ev.eval_score[color] -= int16_t(6 * n);
        const int d1 = relative_square(color, 3);
        if (n > 1 && (pos.square_move_count[d1] != 0 || !has(pos, d1, QUEEN))) ev.eval_score[color] -= int16_t(6 * n);
    }
    // A pawn on d2 or e2 with the square in front of it taken
    const uint64_t pawns = seen_by(color, pos.type_bits[PAWN]), occupied = seen_by(color, occupied_bits(pos));
    if (pawns & (occupied >> 8) & (bit(D2) | bit(E2))) ev.eval_score[color] -= 20;
}
