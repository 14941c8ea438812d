// SPDX-License-Identifier: GPL-3.0-or-later
// passers.cpp: passed pawns. The pawn structure marks them (PAWN_PASSED, passer_flags);
// here they are valued at every full evaluation, because their worth depends on the pieces,
// the kings and the side to move (eval_side). One evaluator serves positions with pieces,
// one serves pawn endings and records each colour's fastest runaway for the pawn races.
// Rules are written for white; black mirrors them.
#include "eval.h"

// By the rank counted from the passer's own side.
static const int16_t passer_base[8] = {0, 10, 20, 35, 50, 80, 125, 0};
static const int16_t free_path_bonus[8] = {0, 0, 0, 10, 15, 25, 50, 0};
static const int16_t protected_passer[8] = {0, 0, 0, 5, 20, 35, 50, 0};
// Enemy king near the advance square, by distance (6 and more: 0).
static const int16_t enemy_king_near[7] = {-20, -18, -14, -10, -6, -2, 0};
// Own king beside an advanced passer, by a distance index (6 and more: 0).
static const int16_t own_king_support[7] = {0, 30, 20, 12, 6, 3, 0};
// A passer no piece can stop, by the enemy's piece count (5 and more share the last).
static const int16_t runaway_bonus[6] = {300, 100, 35, 25, 15, 5};
// Outside passer, by the enemy's piece count (8 and more: 0).
static const int16_t outside_passer[9] = {128, 48, 24, 12, 6, 3, 2, 1, 0};

static inline int clamp_index(int i, int last) { return i < last ? i : last; }
static inline bool file_has_passer(const Position& pos, int color, int file) {
    return pos.pawns_on_file[color][file] && (ev.pawn_file_info[color][file] & PAWN_PASSED);
}

int passer_can_be_caught(const Position& pos, int color, int sq) {
    const int us = color, them = color ^ 1, up = us == WHITE ? 8 : -8;
    const int q = promotion_square(us, file_of(sq));
    const int own_king = pos.piece_list[us][0], enemy_king = pos.piece_list[them][0];
    const bool we_move = ev.eval_side == us;

    // 1. From its second rank the pawn moves as from its third
    if (relative_rank(us, sq) == 1) sq += up;
    const int r = relative_rank(us, sq), king_rank = relative_rank(us, enemy_king);

    // 2. Outside the square
    const int d = distance_max[enemy_king][q];
    if (we_move) {
        if (king_rank < r) return 0;
        if (7 - r < d) return 0;
    } else {
        if (r - king_rank > 1) return 0;
        if (8 - r < d) return 0;
    }

    // 3. Inside it, unless our king shoulders the defender away from the corner
    const int f = file_of(sq), kf = file_of(own_king);
    if (f == 0 || f == 7) {
        const int beside = f == 0 ? 1 : 6;
        return kf == beside && distance_max[own_king][q] < distance_max[enemy_king][q] ? 0 : 1;
    }
    const bool adjacent = kf == f - 1 || kf == f + 1;
    if (adjacent && distance_max[own_king][q] <= distance_max[enemy_king][q] && r >= (we_move ? 3 : 4)) return 0;
    return 1;
}

// The squares in front of the pawn of `us` on sq, up to its promotion square.
static inline uint64_t path_ahead(int us, int sq) { return ray_bits[us == WHITE ? 1 : 3][sq]; }

int16_t score_passers(const Position& pos, int color) {
    const int us = color, them = color ^ 1, up = us == WHITE ? 8 : -8;
    const int own_king = pos.piece_list[us][0], enemy_king = pos.piece_list[them][0];
    const bool we_move = ev.eval_side == us;
    const int phase = ev.game_phase;
    const int their_material = pos.piece_material[them];
    const uint64_t enemies = pos.color_bits[them];
    // The terms that depend on the colour alone: Style by rank, and the less enemy material
    // the more a passer is worth (3.1, and 3.7 by rank)
    const int style = (style_risky && ev.engine_color == us ? 6 : 0) - (style_solid && ev.engine_color == them ? 6 : 0);
    const int few_pieces = their_material < 1600 ? (1600 - their_material) / 50 : 0;
    const int little_material = their_material / 100 < 19 ? 19 - their_material / 100 : 0;
    const unsigned passers = files_flagged(us, PAWN_PASSED) & pawn_files(pos, us);
    int v = 0, last = -1;
    bool danger = false;

    for (unsigned fs = passers; fs; fs &= fs - 1) {
        const int f = __builtin_ctz(fs);
        const uint16_t word = ev.pawn_file_info[us][f];
        const int s = front_pawn_square(pos, us, f), r = relative_rank(us, s), q = promotion_square(us, f);
        const int stop = s + up, third = passer_base[r] / 3;

        // 1. Base, doubled, danger to the defending king, Style, last passer seen
        v += passer_base[r];
        if (word & PAWN_DOUBLED) v -= 25;
        if (!we_move && r >= 5) danger = true;
        v += style * r;
        last = s;

        if (phase <= 1) {
            // 2. Opening and middle game: only a blockade counts
            if (enemies & path_ahead(us, s)) v -= third;
        } else {
            // 3. Later in the game
            // 3.1 Fewer enemy pieces, more dangerous
            v += few_pieces;
            // 3.2 A rook behind the passer
            bool own_rook_behind = false, enemy_rook_behind = false;
            const uint64_t behind = occupied_bits(pos) & path_ahead(them, s);
            if (behind) {
                const int t = us == WHITE ? 63 - __builtin_clzll(behind) : __builtin_ctzll(behind);
                if (pos.board_piece[t] == ROOK) (pos.board_color[t] == us ? own_rook_behind : enemy_rook_behind) = true;
            }
            // 3.3 Blockers, the enemy king ahead, rook endings
            const bool blockers = (enemies & path_ahead(us, s)) != 0;
            const int kd = distance_max[stop][enemy_king];
            v += enemy_king_near[clamp_index(kd, 6)];
            if (pos.piece_material[us] == rook_value_setting && their_material == rook_value_setting && r >= 5 &&
                kd > 2)
                v += own_rook_behind ? 3 * r : r;
            const bool caught = passer_can_be_caught(pos, us, s) != 0;
            if (!blockers) {
                // 3.4 A free path: can the pieces or the king stop it?
                const int ours = ev.attack_count[us][q] + (own_rook_behind ? 1 : 0);
                if (ours >= ev.attack_count[them][q] || attack_word(us, q) > attack_word(them, q))
                    v += 2 * r;
                if (!enemy_rook_behind && !caught) {
                    bool walk = true;
                    for (int t = stop;; t += up) {
                        const int mine = ev.attack_count[us][t], theirs = ev.attack_count[them][t];
                        if (theirs > mine + (own_rook_behind ? 1 : 0)) {
                            walk = false;
                            break;
                        }
                        if (t == q) break;
                    }
                    if (walk) {
                        if (we_move && r == 6) v += 100;
                        v += third;
                        if (phase == 3) v += runaway_bonus[clamp_index(pos.piece_count[them], 5)];
                    }
                } else if (caught) {
                    v -= third;
                }
            } else {
                // 3.5 Blockaded
                v -= third;
            }
            // 3.6 Endings against a lone rook or queen, or with little material of our own
            if (phase == 3) {
                const int t = we_move ? stop : s;
                if ((their_material == rook_value_setting || their_material == queen_value_setting) &&
                    relative_rank(us, t) >= 5 && distance_max[own_king][t] <= 1 && !caught) {
                    v += 20 * r;
                } else if (pos.piece_material[us] < rook_value_setting && caught && distance_max[own_king][stop] > 2) {
                    if (pos.piece_count[us] == 0)
                        v -= 2 * (passer_base[r] / 2);
                    else if (blockers)
                        v -= passer_base[r] / 2;
                }
            }
            // 3.7 Little enemy material left
            v += (little_material * r) >> 2;
            // 3.8 Own king beside an advanced passer
            if (r >= 4) {
                int index;
                if (own_king == s - up) {
                    index = 3;
                } else {
                    index = distance_sum[own_king][stop];
                    if (file_of(own_king) == f) index++;
                    if (own_king == stop) index++;
                }
                v += own_king_support[clamp_index(index, 6)];
            }
            // 3.9 Own king escorting it to the promotion square
            if (pos.board_color[stop] != them && distance_max[own_king][stop] == 1) {
                v += free_path_bonus[r];
                if (distance_max[own_king][q] == 1) {
                    v += 25;
                    if (pos.piece_count[them] < 4) v += 100 - 30 * pos.piece_count[them];
                }
            }
        }

        // 4. Protected by a pawn
        if (pos.pawn_attack_count[us][s]) v += protected_passer[r];

        // 5. Connected with the passer on the next file
        if ((passers >> (f + 1)) & 1) {
            const int s2 = front_pawn_square(pos, us, f + 1), r2 = relative_rank(us, s2);
            v += 30;
            if ((passers >> (f + 2)) & 1) v += 30;
            if (r >= 5 && r2 >= 5) {
                v += 125;
                if (their_material < queen_value_setting && pos.board_color[stop] != them &&
                    pos.board_color[s2 + up] != them) {
                    v += 125;
                    if (their_material <= rook_value_setting &&
                        (!passer_can_be_caught(pos, us, s) || !passer_can_be_caught(pos, us, s2)))
                        v += 380;
                }
            } else if ((r >= 5 && r2 == 4) || (r == 4 && r2 >= 5)) {
                v += 30;
            }
        }
    }
    if (danger) ev.king_danger_flag[them] = 1;
    if (last >= 0) ev.passer_square[us] = uint8_t(last);
    return int16_t(v);
}

int16_t score_pawn_ending_passers(const Position& pos, int color) {
    const int us = color, them = color ^ 1, up = us == WHITE ? 8 : -8;
    const int own_king = pos.piece_list[us][0], enemy_king = pos.piece_list[them][0];
    int v = 0;

    for (int f = 0; f < 8; f++) {
        if (!pos.pawns_on_file[us][f]) continue;
        if (!(ev.pawn_file_info[us][f] & PAWN_PASSED)) continue;
        const int s = front_pawn_square(pos, us, f), r = relative_rank(us, s), q = promotion_square(us, f);
        const int stop = s + up;

        // 1. The race of the kings to the advance square, an escorting king, a neighbour
        v += 2 * (4 * (distance_sum[enemy_king][stop] - distance_sum[own_king][stop]) + passer_base[r]);
        if (distance_max[own_king][q] <= 1 && distance_max[own_king][stop] <= 1) v += 100;
        if (f < 7 && file_has_passer(pos, us, f + 1)) v += 50;
        ev.passer_square[us] = uint8_t(s);

        // 2. A runaway: the moves it needs to queen
        if (pos.piece_material[WHITE] == 0 && pos.piece_material[BLACK] == 0 && !passer_can_be_caught(pos, us, s)) {
            int moves = 7 - (r == 1 ? 2 : r);
            if (file_of(own_king) == f && relative_rank(us, own_king) >= r) moves++;
            if (moves < ev.promo_moves[us]) {
                ev.promo_moves[us] = uint8_t(moves);
                ev.promo_square[us] = uint8_t(q);
            }
        }
    }
    return int16_t(v);
}

// Tells whether a colour's passer stands on the outer edge of the pawns: on its lowest pawn
// file left of the e-file and left of every enemy pawn, or on its highest right of the d-file
// and right of every enemy pawn.
static bool has_outside_passer(const Position& pos, int us) {
    const int them = us ^ 1;
    if (!(ev.passer_flags & (1 << us))) return false;
    const int lo = ev.pawn_file_min[us], hi = ev.pawn_file_max[us];
    if (lo != 0xFF && file_has_passer(pos, us, lo) && lo < 4 && lo < ev.pawn_file_min[them]) return true;
    return hi != 0xFF && file_has_passer(pos, us, hi) && hi > 3 &&
           (ev.pawn_file_max[them] == 0xFF || hi > ev.pawn_file_max[them]);
}

// Adds the outside-passer terms of both colours; the pawn-ending form adds 50 for a lone
// side with passers.
static void outside_passers(const Position& pos, bool pawn_ending) {
    if (pos.pawn_count[WHITE] <= 1 || pos.pawn_count[BLACK] <= 1) return;
    const bool white_passer = ev.passer_flags & 1, black_passer = ev.passer_flags & 2;
    const bool white_outside = has_outside_passer(pos, WHITE), black_outside = has_outside_passer(pos, BLACK);
    if (white_outside) ev.passer_score[WHITE] += outside_passer[clamp_index(pos.piece_count[BLACK], 8)];
    if (black_outside) ev.passer_score[BLACK] += outside_passer[clamp_index(pos.piece_count[WHITE], 8)];
    if (pawn_ending) {
        if (white_outside && !black_passer) ev.passer_score[WHITE] += 50;
        if (black_passer && !white_passer) ev.passer_score[BLACK] += 50;
    }
}

void evaluate_passers(const Position& pos) {
    for (int c = 0; c < 2; c++)
        if (ev.passer_flags & (1 << c)) ev.passer_score[c] = score_passers(pos, c);
    outside_passers(pos, false);
}

void evaluate_pawn_ending_passers(const Position& pos) {
    for (int c = 0; c < 2; c++)
        if (ev.passer_flags & (1 << c)) ev.passer_score[c] = score_pawn_ending_passers(pos, c);
    outside_passers(pos, true);
}
