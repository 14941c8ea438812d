// SPDX-License-Identifier: GPL-3.0-or-later
// pawns.cpp: pawn structure and the pawn hash. score_pawn_files scores each colour file by
// file and leaves a flag word per file (pawn_file_info) that the other terms read, plus the
// king-shelter figures; the pawn hash keeps all of it per pawn formation. The wing
// majorities and the per-pawn terms depend on pieces and kings and are never cached.
// Rules are written for white; black reads every table through the rank-mirrored square.
#include <cstring>

#include "eval.h"

uint32_t pawn_hash_mask = 32767;

// File base of a file's front pawn, files a to h.
static const int16_t file_base[8] = {-4, 0, 2, 5, 5, 2, 0, -4};

// clang-format off
// Front pawn of a file by its square, white's view; black reads the rank-mirrored square.
static const int16_t front_pawn_table[64] = {
//  a   b   c   d   e   f   g   h
    0,  0,  0,  0,  0,  0,  0,  0,   // rank 1
    0,  0, -4, -8, -8, -2,  0,  0,   // rank 2
    1,  2, -2, -4, -4,  0,  2,  1,   // rank 3
    2,  2,  0,  2,  2,  2,  2,  2,   // rank 4
    2,  2,  2,  4,  4,  2,  2,  2,   // rank 5
    0,  0,  0,  0,  0,  0,  0,  0,   // rank 6
    0,  0,  0,  0,  0,  0,  0,  0,   // rank 7
    0,  0,  0,  0,  0,  0,  0,  0,   // rank 8
};

// A pawn whose advance square is contested, by the pawn's square, white's view; black reads
// the rank-mirrored square.
static const int16_t advance_table[64] = {
//  a   b   c   d   e   f   g   h
    0,  0,  0,  0,  0,  0,  0,  0,   // rank 1
   -2, -3, -4, -6, -6, -4, -3, -2,   // rank 2
   -1, -2, -3, -4, -4, -3, -2, -1,   // rank 3
    0, -1, -2, -2, -2, -2, -1,  0,   // rank 4
    0,  0, -1, -1, -1, -1,  0,  0,   // rank 5
    0,  0,  0,  0,  0,  0,  0,  0,   // rank 6
    0,  0,  0,  0,  0,  0,  0,  0,   // rank 7
    0,  0,  0,  0,  0,  0,  0,  0,   // rank 8
};
// clang-format on

// By the rank counted from the own side.
static const int16_t majority_bonus[8] = {0, 5, 10, 15, 20, 40, 0, 0};
static const int16_t unsupportable_penalty[8] = {0, 0, -3, -6, -10, -14, -16, 0};
// Wing majority by the opponent's piece count (5 and more share the last entry).
static const int16_t majority_by_pieces[6] = {30, 18, 13, 11, 9, 7};
// Weak pawn near the enemy king (endgame), by the mean of the two king distances.
static const int16_t enemy_king_near[6] = {-32, -16, -12, -8, -4, 0};

// The square on `file` at the rank counted from the colour's side.
static inline int square_at(int color, int file, int rel) { return (color == WHITE ? rel : 7 - rel) * 8 + file; }
// The squares of the ranks lo to hi (0..7, counted from the colour's side), both included.
static inline uint64_t relative_ranks(int color, int lo, int hi) {
    if (color == BLACK) {
        const int t = 7 - lo;
        lo = 7 - hi;
        hi = t;
    }
    return (~0ull >> (56 - 8 * hi)) & (~0ull << (8 * lo));
}

// Front rank of the colour's pawns on a file, counted from its own side (0 when none).
static int relative_front_rank(const Position& pos, int color, int file) {
    return pos.pawns_on_file[color][file] ? relative_rank(color, front_pawn_square(pos, color, file)) : 0;
}

// Tells whether the neighbour file `nb` cannot bring a pawn up to rank r to support the front
// pawn: no pawn there, its front pawn not behind rank r, or a square on its way (from its
// front pawn to below rank r) with more enemy than own pawn attackers.
static bool neighbour_cannot_support(const Position& pos, int us, int nb, int r) {
    if (!pos.pawns_on_file[us][nb]) return true;
    const int q = relative_front_rank(pos, us, nb);
    if (q >= r) return true;
    for (int k = q; k < r; k++) {
        const int t = square_at(us, nb, k);
        if (pos.pawn_attack_count[us ^ 1][t] > pos.pawn_attack_count[us][t]) return true;
    }
    return false;
}

// The candidate test of a rammed front pawn on rank r with the neighbour file `nb`: the
// enemy has no pawn there, ours stands at rank q <= r, and its way from q to the sixth rank
// is attacked by no enemy pawn, save at most one attacker on rank r. Returns q on success,
// -1 when the first three conditions fail, -2 when only the attack rule fails.
static int candidate_neighbour(const Position& pos, int us, int nb, int r) {
    if (pos.pawns_on_file[us ^ 1][nb] || !pos.pawns_on_file[us][nb]) return -1;
    const int q = relative_front_rank(pos, us, nb);
    if (q > r) return -1;
    for (int k = q; k <= 5; k++) {
        const int attackers = pos.pawn_attack_count[us ^ 1][square_at(us, nb, k)];
        if (attackers > (k == r ? 1 : 0)) return -2;
    }
    return q;
}

// The colour's squares of the files in `files` (bit f = file f).
static inline uint64_t file_squares(unsigned files) {
    // Spread bit f to square f of rank 1, then copy rank 1 to every rank
    return uint64_t(files & 0xFF) * 0x0101010101010101ull;
}
// The squares in front of a pawn of `color` on sq, to the edge of the board.
static inline uint64_t squares_ahead(int color, int sq) { return ray_bits[color == WHITE ? 1 : 3][sq]; }
// The square of the colour's most advanced pawn among `pawns` (not empty).
static inline int front_square(int color, uint64_t pawns) {
    return color == WHITE ? 63 - __builtin_clzll(pawns) : __builtin_ctzll(pawns);
}

// Tells whether the colour's pawns `own` hold the square white_sq reads as from white's side.
static inline bool own_on_white_square(int us, uint64_t own, int white_sq) {
    return ((own >> relative_square(us, white_sq)) & 1) != 0;
}

// Computes the two shelter figures of a colour from the pawns of both sides.
static void score_shelter(const Position& pos, int us, uint64_t own) {
    const int them = us ^ 1;
    auto own_on = [us, own](int white_sq) { return own_on_white_square(us, own, white_sq); };
    // The enemy storm on a file: nothing / the enemy front pawn's rank from our side.
    auto storm = [&pos, us, them](int file, int none, int reach) {
        if (!pos.pawns_on_file[them][file]) return none;
        const int idx = relative_rank(us, front_pawn_square(pos, them, file));
        return idx <= reach ? 5 - idx : 0;
    };

    // 1. Queenside: a, b, c
    int qs = 0;
    for (int f = 0; f < 3; f++) {
        const int second = 8 + f, third = 16 + f, fourth = 24 + f;
        if (own_on(second)) {
        } else if (own_on(third)) {
            qs += 5;
        } else if (own_on(fourth)) {
            qs += f == 2 ? 6 : 9;
        } else if (!pos.pawns_on_file[us][f]) {
            qs += f == 2 ? 8 : 12;
        } else {
            qs += f == 2 ? 7 : 10;
        }
        qs += storm(f, 5, 4);
    }

    // 2. Kingside: f, g, h
    int ks = 0;
    const bool h_pawns_off_h2 = pos.pawns_on_file[us][7] && !own_on(15);
    if (!own_on(13)) {  // f2
        ks += own_on(21) || own_on(29) ? 1 : 2;
        if (h_pawns_off_h2) ks += 5;
        if (pos.pawns_on_file[us][6] && !own_on(14)) ks += 3;
    }
    ks += storm(5, 1, 3);
    if (!own_on(14)) {  // g2
        ks += own_on(22) ? 3 : own_on(30) ? 8 : !pos.pawns_on_file[us][6] ? 12 : 10;
        if (h_pawns_off_h2) ks += 2;
    }
    ks += storm(6, 4, 3);
    if (!own_on(15)) ks += own_on(23) ? 3 : own_on(31) ? 8 : !pos.pawns_on_file[us][7] ? 12 : 10;
    ks += storm(7, 4, 3);
    const int bare = !pos.pawns_on_file[us][5] + !pos.pawns_on_file[us][6] + !pos.pawns_on_file[us][7];
    if (bare > 1) ks += bare * bare;

    // 3. Enemy pawns deep in the camp: on our second to fourth rank, on the wings
    constexpr uint64_t WINGS = 0xE7E7E7E7E7E7E7E7ull;  // files a-c and f-h
    const uint64_t deep = pos.color_bits[them] & pos.type_bits[PAWN] & WINGS & relative_ranks(us, 1, 3);
    for (uint64_t b = deep; b; b &= b - 1) {
        const int p = __builtin_ctzll(b);
        const int add = relative_rank(us, p) == 3 ? 4 : 6;
        if (file_of(p) <= 2)
            qs += add;
        else
            ks += add;
    }
    ev.queenside_shelter[us] = uint8_t(qs);
    ev.kingside_shelter[us] = uint8_t(ks);
}

// What the file scoring of one colour reads on every file: the two colours' pawns and the
// squares they attack, the colour's files, and the flag words it writes.
struct PawnSide {
    int us, them, up;                // up: a step toward the enemy's side
    uint64_t own, opp, pawns;        // own, enemy and all pawns
    uint64_t own_hits, enemy_hits;   // squares own and enemy pawns attack
    uint64_t below_seventh;          // our first six ranks: a pawn's way to the sixth rank
    unsigned files;                  // bit f: we have a pawn on file f
    uint16_t* word;                  // the colour's pawn_file_info
};

// One file as its steps see it: the front pawn, its neighbours, its way, and the value and
// flags the steps build.
struct PawnFile {
    int f, n;                        // the file and our pawns on it
    int s, r, stop;                  // front pawn's square, its rank from our side, its advance square
    int e;                           // enemy pawns attacking the advance square
    uint64_t file, ahead;            // the file's squares; those in front of the front pawn
    bool right, isolated;            // an own pawn on the next file; none on either neighbour
    bool enemy_ahead, passed, blocked;  // blocked: a pawn of either colour on the advance square
    int v;                           // the file's value
    uint16_t w;                      // its flags, stored at the end (PAWN_DUO may come from the file before)
};

// Tells whether an own pawn covers a square of the file up to rank `top` (own pawns never
// cover the first two ranks).
static inline bool covered_up_to(const PawnSide& ps, const PawnFile& pf, int top) {
    return (ps.own_hits & pf.file & relative_ranks(ps.us, 0, top)) != 0;
}

// The backward test of a front pawn with own pawns beside it, none of which covers its way
// up to its advance square. It is backward when enemy pawns attack that square or, when
// none does, the square two ahead, which no own pawn then covers and no pawn holds. A
// backward file loses `penalty`, and `twice` more when two or more enemy pawns attack the
// square that makes it so.
static inline void score_backward(const Position& pos, const PawnSide& ps, PawnFile& pf, int penalty, int twice) {
    if (pf.e > 0) {
        pf.v -= penalty;
        pf.w |= PAWN_BACKWARD;
        if (pf.e > 1) {
            pf.v -= twice;
            pf.w |= PAWN_STOP_ATTACKED;
        }
        return;
    }
    const int t = pf.s + 2 * ps.up;
    const int e2 = pos.pawn_attack_count[ps.them][t];
    if (pos.pawn_attack_count[ps.us][t] != 0 || e2 == 0 || ((ps.pawns >> t) & 1)) return;
    pf.v -= penalty;
    pf.w |= PAWN_BACKWARD;
    if (e2 > 1) {
        pf.v -= twice;
        pf.w |= PAWN_STOP_ATTACKED | PAWN_STOP_CONTESTED;
    }
}

// Scores a front pawn level with the front pawn of the next file, and flags both files.
static inline void score_duo(const PawnSide& ps, PawnFile& pf) {
    if (!pf.right || front_square(ps.us, ps.own & (pf.file << 1)) != pf.s + 1) return;
    pf.w |= PAWN_DUO;
    ps.word[pf.f + 1] |= PAWN_DUO;
    if (pf.r >= 3) {
        if ((ps.opp >> pf.stop) & 3) {  // an enemy pawn in front of either
            pf.v += 3;
        } else {
            pf.v += 8;
            if (pf.f == 3) pf.v += 3;
            if (pf.f == 2) pf.v += 1;
            if (pf.r >= 4) pf.v += 3;
        }
    } else if (pf.r == 2) {
        pf.v += 2;
    }
}

// Scores a file with more than one own pawn: doubled, isolated, rammed, backward.
static inline void score_doubled(const Position& pos, const PawnSide& ps, PawnFile& pf) {
    // 1. Doubled, save on g3 with a pawn on f2 or on b3 with one on c2
    const int ws = relative_square(ps.us, pf.s);
    const bool exempt = (ws == 22 && own_on_white_square(ps.us, ps.own, 13)) ||  // g3 with f2
                        (ws == 17 && own_on_white_square(ps.us, ps.own, 10));    // b3 with c2
    if (!exempt) pf.v -= 25;
    pf.w |= PAWN_DOUBLED;
    // 2. Isolated
    if (pf.isolated) {
        pf.v -= 25;
        pf.w |= PAWN_ISOLATED;
    }
    if (pf.r > 5) return;
    // 3. Rammed, backward, or isolated with its advance square attacked
    if (pf.blocked) {
        pf.v -= pf.isolated ? 6 : 12;
        pf.w |= PAWN_RAMMED;
    } else if (!pf.isolated) {
        if (!covered_up_to(ps, pf, pf.r + 1)) score_backward(pos, ps, pf, 0, 7);
    } else if (pf.e == 1) {
        pf.v -= 4;
    } else if (pf.e > 1) {
        pf.v -= 15;
        pf.w |= PAWN_STOP_ATTACKED;
    }
}

// Scores a file with one own pawn: isolated, backward, its advance square covered or
// attacked.
static inline void score_single(const Position& pos, const PawnSide& ps, PawnFile& pf) {
    // 1. Isolated, less on the rook files, more the further it stands
    if (pf.isolated) {
        pf.v -= pf.f == 0 || pf.f == 7 ? 16 + pf.r : 25 + 2 * pf.r;
        pf.w |= PAWN_ISOLATED;
    }
    if (pf.r > 5) return;
    // 2. With neighbours: backward, or only its advance square covered by an own pawn
    if (!pf.isolated && !pf.blocked) {
        if (!covered_up_to(ps, pf, pf.r + 1)) {
            score_backward(pos, ps, pf, 25, 15);
        } else if (!covered_up_to(ps, pf, pf.r) && !(ps.opp & pf.file) && pf.e > 0) {
            if (pf.e > 1) {
                pf.v -= 25;
                pf.w |= PAWN_BACKWARD;
            } else {
                pf.w |= PAWN_COVERED_ADVANCE;
            }
        }
    }
    // 3. Isolated: blocked, or its advance square attacked
    if (pf.isolated) {
        if (pf.blocked) {
            pf.v -= 6;
        } else if (pf.e == 1) {
            pf.v -= 4;
        } else if (pf.e > 1) {
            pf.v -= 12;
            pf.w |= PAWN_STOP_ATTACKED;
        }
    }
}

// Scores the majorities a single pawn makes with a neighbour file: a rook pawn held only by
// pawns attacking its way, and a rammed pawn whose neighbour can advance past the rammer.
static inline void score_single_majority(const Position& pos, const PawnSide& ps, PawnFile& pf) {
    const int us = ps.us, them = ps.them, f = pf.f, r = pf.r;
    // 1. The rook pawn
    if (!pf.passed && !pf.enemy_ahead && (f == 0 || f == 7)) {
        const int nb = f == 0 ? 1 : 6;
        if (pos.pawns_on_file[us][nb] && pos.pawns_on_file[them][nb] < 2 &&
            (relative_front_rank(pos, us, nb) <= r ||
             pos.board_piece[front_pawn_square(pos, us, nb) + ps.up] != PAWN)) {
            pf.v += majority_bonus[r];
            pf.w |= PAWN_MAJORITY;
        }
    }
    // 2. The candidate beside a rammed pawn
    if ((ps.opp >> pf.stop) & 1) {
        pf.w |= PAWN_RAMMED;
        if (r >= 4) {
            int q = -1;
            if (f == 0 || f == 7) {
                q = candidate_neighbour(pos, us, f == 0 ? 1 : 6, r);
            } else {
                q = candidate_neighbour(pos, us, f - 1, r);
                if (q == -1) q = candidate_neighbour(pos, us, f + 1, r);
                if (pf.e > 0) q = -1;
            }
            if (q >= 0) {
                pf.v += majority_bonus[q] * (r > 4 ? 2 : 1);
                pf.w |= PAWN_MAJORITY;
            }
        }
    }
}

// The terms every file shares, whatever its pawn count: an unsupportable front pawn, the
// advance square outnumbered or attacked more than covered, a closed path.
static inline void score_file_tail(const Position& pos, const PawnSide& ps, PawnFile& pf) {
    const int us = ps.us, them = ps.them, f = pf.f, r = pf.r, s = pf.s;
    // 1. Unsupportable: weak, undefended and no neighbour can come up beside it
    if (r > 1 && (pf.w & PAWN_WEAK) && !pos.pawn_attack_count[us][s] && !(pf.w & (PAWN_ISOLATED | PAWN_BACKWARD))) {
        bool unsupportable;
        if (f == 0 || f == 7)
            unsupportable = neighbour_cannot_support(pos, us, f == 0 ? 1 : 6, r);
        else
            unsupportable = neighbour_cannot_support(pos, us, f - 1, r) && neighbour_cannot_support(pos, us, f + 1, r);
        if (unsupportable) {
            pf.w |= PAWN_UNSUPPORTABLE;
            pf.v += unsupportable_penalty[r];
            if (!(ps.opp & pf.file)) pf.v -= 3;
        }
    }
    // 2. Advance square outnumbered
    const int a = pos.pawn_attack_count[us][pf.stop];
    if (pf.e > a + 1) pf.w |= PAWN_STOP_CONTESTED;
    // 3. Closed path: up to the first enemy pawn in front, no square that one enemy pawn
    // attacks, nor one that two attack and an own pawn covers
    if (!pf.passed && !pos.pawn_attack_count[them][s]) {
        const uint64_t blockers = ps.opp & pf.ahead;
        uint64_t way = pf.ahead;
        if (blockers) {
            const int b = front_square(them, blockers);  // the nearest one
            way &= us == WHITE ? square_bit(b) - 1 : ~0ull << b << 1;
        }
        const uint64_t enemy_twice = pawn_double_attack_bits(pos, them);
        if (!(way & ps.enemy_hits & (~enemy_twice | ps.own_hits))) {
            pf.w |= PAWN_PATH_CLOSED;
            if (pf.n > 1 && !(pf.w & (PAWN_ISOLATED | PAWN_RAMMED))) pf.v -= 10;
        }
    }
    // 4. Advance square attacked more than covered
    if (!(pf.w & (PAWN_ISOLATED | PAWN_BACKWARD)) && pf.e > a) pf.v -= pf.e - a > 1 ? 8 : 2;
    if (pf.w & (PAWN_RAMMED | PAWN_STOP_CONTESTED)) pf.v += advance_table[relative_square(us, s)];
}

// Scores the colour's file f and sets its flag word; returns the file with its value.
static inline PawnFile score_file(const Position& pos, const PawnSide& ps, int f) {
    const int us = ps.us, them = ps.them;
    // 1. The front pawn, its neighbours and its way
    PawnFile pf;
    pf.f = f;
    pf.n = pos.pawns_on_file[us][f];
    pf.file = file_squares(1u << f);
    pf.s = front_square(us, ps.own & pf.file);
    pf.r = relative_rank(us, pf.s);
    pf.stop = pf.s + ps.up;
    const bool left = ps.files & ((1u << f) >> 1);
    pf.right = ps.files & (2u << f);
    pf.isolated = !left && !pf.right;
    pf.e = pos.pawn_attack_count[them][pf.stop];
    pf.ahead = squares_ahead(us, pf.s);
    pf.w = 0;
    // 2. Passed: no enemy pawn ahead on the file and none attacking its way to the sixth rank
    pf.enemy_ahead = (ps.opp & pf.ahead) != 0;
    const bool path_attacked = (ps.enemy_hits & (pf.ahead | square_bit(pf.s)) & ps.below_seventh) != 0;
    pf.passed = !pf.enemy_ahead && !path_attacked;
    pf.blocked = (ps.pawns >> pf.stop) & 1;

    // 3. Base value, weak front pawn
    pf.v = file_base[f] + front_pawn_table[relative_square(us, pf.s)];
    if (pos.pawn_attack_count[us][pf.s] <= pos.pawn_attack_count[them][pf.s]) pf.w |= PAWN_WEAK;
    // 4. Duo with the next file
    score_duo(ps, pf);
    // 5. Doubled, or a single pawn
    if (pf.n > 1) {
        score_doubled(pos, ps, pf);
    } else {
        score_single(pos, ps, pf);
        score_single_majority(pos, ps, pf);
    }
    // 6. The flags of a passer
    if (pf.passed) {
        ev.passer_flags |= uint8_t(1 << us);
        pf.w |= PAWN_PASSED;
    }
    // 7. The terms every file shares
    score_file_tail(pos, ps, pf);
    ps.word[f] |= pf.w;
    return pf;
}

int16_t score_pawn_files(const Position& pos, int color) {
    PawnSide ps;
    ps.us = color;
    ps.them = color ^ 1;
    ps.up = color == WHITE ? 8 : -8;
    ps.own = pos.type_bits[PAWN] & pos.color_bits[ps.us];
    ps.opp = pos.type_bits[PAWN] & pos.color_bits[ps.them];
    ps.pawns = ps.own | ps.opp;
    ps.own_hits = pawn_attack_bits(pos, ps.us);
    ps.enemy_hits = pawn_attack_bits(pos, ps.them);
    ps.below_seventh = relative_ranks(ps.us, 0, 5);
    ps.files = pawn_files(pos, ps.us);
    ps.word = ev.pawn_file_info[ps.us];

    // 1. Extents
    if (ps.files) {
        if (ev.pawn_file_min[ps.us] == 0xFF) ev.pawn_file_min[ps.us] = uint8_t(__builtin_ctz(ps.files));
        ev.pawn_file_max[ps.us] = uint8_t(31 - __builtin_clz(ps.files));
    }
    // 2. The files; a passer's value does not count
    int total = 0, isolated_files = 0;
    for (unsigned fs = ps.files; fs; fs &= fs - 1) {
        const PawnFile pf = score_file(pos, ps, __builtin_ctz(fs));
        if (pf.isolated) isolated_files++;
        if (!pf.passed) total += pf.v;
    }
    // 3. Several isolated files
    if (isolated_files > 1) {
        const int k = isolated_files < 3 ? isolated_files : 3;
        total -= 3 * k * k;
    }
    // 4. Shelters
    score_shelter(pos, ps.us, ps.own);
    return int16_t(total);
}

// The pawn part of the wing-majority term of a colour: two pawns on the rook and knight
// files against a single enemy pawn there, unless the enemy's bishop-file pawn stands
// further up than our knight pawn. Returns the front ranks of the two pawns added (2 to 12),
// or 0 when the wing has no majority. It reads pawns only and is kept in the pawn hash.
static int wing_majority_ranks(const Position& pos, int us, int rook_file, int knight_file, int bishop_file) {
    const int them = us ^ 1;
    if (!pos.pawns_on_file[us][rook_file] || !pos.pawns_on_file[us][knight_file]) return 0;
    if (pos.pawns_on_file[them][rook_file] + pos.pawns_on_file[them][knight_file] != 1) return 0;
    const int our_knight_rank = relative_front_rank(pos, us, knight_file);
    if (pos.pawns_on_file[them][bishop_file] &&
        our_knight_rank < relative_rank(us, front_pawn_square(pos, them, bishop_file)))
        return 0;
    if ((ev.pawn_file_info[us][rook_file] | ev.pawn_file_info[us][knight_file]) & (PAWN_PASSED | PAWN_RAMMED)) return 0;
    return our_knight_rank + relative_front_rank(pos, us, rook_file);
}

// The wing-majority term of a colour from its pawn part (wing_majority_ranks): the more
// pieces the enemy has, the smaller. Depends on the enemy's piece count, so it is never cached.
static int wing_majority(const Position& pos, int them, int ranks) {
    if (!ranks) return 0;
    const int pieces = pos.piece_count[them] < 5 ? pos.piece_count[them] : 5;
    return ranks + majority_by_pieces[pieces];
}

void set_pawn_file_extents(const Position& pos, int color) {
    // The eight file counts (0 to 6) as one word, a byte a file: adding 0x7F to each byte sets
    // its top bit when the file holds a pawn, and no byte carries into the next
    uint64_t counts;
    std::memcpy(&counts, pos.pawns_on_file[color], sizeof counts);
    const uint64_t held = (counts + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull;
    ev.pawn_file_min[color] = held ? uint8_t(__builtin_ctzll(held) >> 3) : 0xFF;
    ev.pawn_file_max[color] = held ? uint8_t((63 - __builtin_clzll(held)) >> 3) : 0xFF;
}

void evaluate_pawns(const Position& pos) {
    // 1. Probe
    PawnEntry& entry = ev.pawn_hash[pos.pawn_key & pawn_hash_mask];
    ev.pawn_hash_probes++;
    int16_t score[2];
    if (entry.lock != 0 && entry.lock == pos.pawn_key) {
        ev.pawn_hash_hits++;
        score[WHITE] = entry.score[WHITE];
        score[BLACK] = entry.score[BLACK];
        ev.passer_flags = entry.passer_flags;
        std::memcpy(ev.pawn_file_info, entry.files, sizeof ev.pawn_file_info);
        std::memcpy(ev.kingside_shelter, entry.kingside_shelter, sizeof ev.kingside_shelter);
        std::memcpy(ev.queenside_shelter, entry.queenside_shelter, sizeof ev.queenside_shelter);
        set_pawn_file_extents(pos, WHITE);
        set_pawn_file_extents(pos, BLACK);
    } else {
        // 2. Miss: score both colours, the wing adjustment, store
        std::memset(ev.pawn_file_info, 0, sizeof ev.pawn_file_info);
        ev.passer_flags = 0;
        ev.pawn_file_min[WHITE] = ev.pawn_file_min[BLACK] = ev.pawn_file_max[WHITE] = ev.pawn_file_max[BLACK] = 0xFF;
        score[WHITE] = score_pawn_files(pos, WHITE);
        score[BLACK] = score_pawn_files(pos, BLACK);
        if (pos.pawn_count[WHITE] > 2 && pos.pawn_count[BLACK] > 2 && pos.pawn_count[WHITE] != pos.pawn_count[BLACK]) {
            const bool kingside = ev.pawn_file_min[WHITE] > 4 && ev.pawn_file_min[BLACK] > 4;
            const bool queenside = ev.pawn_file_max[WHITE] < 3 && ev.pawn_file_max[BLACK] < 3;
            if (kingside || queenside) score[pos.pawn_count[WHITE] > pos.pawn_count[BLACK] ? WHITE : BLACK] -= 20;
        }
        entry.score[WHITE] = score[WHITE];
        entry.score[BLACK] = score[BLACK];
        entry.passer_flags = ev.passer_flags;
        entry.lock = pos.pawn_key;
        std::memcpy(entry.files, ev.pawn_file_info, sizeof ev.pawn_file_info);
        for (int c = 0; c < 2; c++) {
            entry.kingside_shelter[c] = ev.kingside_shelter[c];
            entry.queenside_shelter[c] = ev.queenside_shelter[c];
            entry.wing_ranks[c] =
                uint8_t(wing_majority_ranks(pos, c, 0, 1, 2) | wing_majority_ranks(pos, c, 7, 6, 5) << 4);
        }
    }

    // 3. Wing majorities: the pawn part from the entry, the piece part here
    for (int c = 0; c < 2; c++) {
        const int ranks = entry.wing_ranks[c];
        ev.pawn_score[c] =
            ranks ? int16_t(score[c] + wing_majority(pos, c ^ 1, ranks & 15) + wing_majority(pos, c ^ 1, ranks >> 4))
                  : score[c];
    }
}

void pawn_piece_terms(const Position& pos, int color) {
    const int us = color, them = color ^ 1, up = us == WHITE ? 8 : -8;
    const bool endgame = ev.game_phase == 3;
    const int enemy_king = pos.piece_list[them][0];
    const uint64_t pawns = pos.color_bits[us] & pos.type_bits[PAWN];
    const uint16_t* words = ev.pawn_file_info[us];
    constexpr uint64_t DARK_SQUARES = 0xAA55AA55AA55AA55ull;  // a1 is dark
    // Both sums are kept here and added to pawn_score and threat_score once, at the end
    int score = 0, threat = 0;

    // 1. Dark squares for the bishops; advancement in the endgame (every pawn's rank
    // counted from its own side)
    ev.dark_square_pawns[us] = uint8_t(count_squares(pawns & DARK_SQUARES));
    if (endgame) {
        int ranks = 0;
        for (int f = 0; f < 8; f++) ranks += pos.pawn_rank_sum[us][f];
        score += us == WHITE ? ranks : 7 * pos.pawn_count[us] - ranks;
    }

    // The pawns of the weakly covered files, and the squares of the files whose pawns are
    // neither passed nor rammed
    const uint64_t weak = pawns & file_squares(files_flagged(us, PAWN_WEAK));
    const uint64_t advancing = ~file_squares(files_flagged(us, PAWN_PASSED | PAWN_RAMMED));

    // 2. A weakly covered file: its pawns are targets. Targets are the pawns attacked more
    // than defended; the side to move pays 6 for each one taken in list order until the
    // first target no enemy pawn attacks has been counted in weak_pawns.
    // 2.1 On the fifth rank and beyond; in the endgame, near the enemy king
    int advanced_weak = 0;
    for (uint64_t b = weak & relative_ranks(us, 4, 7); b; b &= b - 1) {
        advanced_weak++;
        score -= words[file_of(__builtin_ctzll(b))] & PAWN_DUO ? 2 : 4;
    }
    if (endgame) {
        for (uint64_t b = weak; b; b &= b - 1) {
            const int p = __builtin_ctzll(b);
            const int near = (distance_max[p][enemy_king] + distance_sum[p][enemy_king]) / 2;
            score -= enemy_king_near[near < 5 ? near : 5];
        }
    }
    // 2.2 Attacked by enemy pieces: only these can be targets or pinned (a pin record
    // lies on a square its slider attacks)
    const uint64_t piece_hits = ev.attack_bb[them][KNIGHT] | ev.attack_bb[them][BISHOP] | ev.attack_bb[them][ROOK] |
                                ev.attack_bb[them][QUEEN] | ev.attack_bb[them][KING];
    int attackers_total = 0, unattacked_count = 0;
    uint64_t targets = 0, unattacked_targets = 0;
    const bool first_targets_pay = ev.eval_side == us && ev.weak_pawns[us] == 0;
    for (uint64_t b = weak & piece_hits; b; b &= b - 1) {
        const int p = __builtin_ctzll(b);
        const int attackers = ev.attack_count[them][p], defenders = ev.attack_count[us][p];
        attackers_total += attackers;
        if (attackers > defenders && (defenders == 0 || attack_word(them, p) < attack_word(us, p))) {
            targets |= square_bit(p);
            if (!pos.pawn_attack_count[them][p]) {
                unattacked_targets |= square_bit(p);
                unattacked_count++;
            }
        } else if (attackers == defenders) {
            threat -= 2;
        }
        const int t = ev.pin_info[p];
        if (t > 0 && t < 8) score -= pin_defended_penalty[t] >> 1;  // a pinned pawn
    }
    threat -= (endgame ? 2 : 4) * attackers_total;
    ev.weak_pawns[us] = uint8_t(ev.weak_pawns[us] + unattacked_count);
    if (first_targets_pay && targets) {
        int paying = 0;
        if (!unattacked_targets) {
            paying = count_squares(targets);
        } else {
            for (int i = 1; i <= pos.pawn_count[us]; i++) {
                const int p = pos.pawn_list[us][i];
                paying += (targets >> p) & 1;
                if ((unattacked_targets >> p) & 1) break;
            }
        }
        threat -= 6 * paying;
    }

    // 3. Neither passed nor rammed: its advance square, blocked by an enemy piece (in the
    // endgame by any piece), or attacked more than covered
    const uint64_t movers = pawns & advancing;
    const uint64_t ahead = us == WHITE ? movers << 8 : movers >> 8;
    const uint64_t non_pawns = occupied_bits(pos) & ~pos.type_bits[PAWN];
    for (uint64_t b = ahead & (endgame ? non_pawns : non_pawns & pos.color_bits[them]); b; b &= b - 1) {
        const int a = __builtin_ctzll(b);
        score -= !endgame && (words[file_of(a)] & PAWN_ISOLATED) ? 6 : 3;
    }
    for (uint64_t b = ahead & attacked_squares(pos, them); b; b &= b - 1) {
        const int a = __builtin_ctzll(b), p = a - up;
        if (!(words[file_of(a)] & PAWN_STOP_CONTESTED) &&
            ev.attack_count[them][a] + pos.pawn_attack_count[them][a] > ev.attack_count[us][a] + pos.pawn_attack_count[us][a])
            score += advance_table[relative_square(us, p)];
    }

    // 4. Advanced weak pawns cost more as the pieces come off
    score -= (advanced_weak + 1) * ev.game_phase * advanced_weak;
    ev.pawn_score[us] = int16_t(ev.pawn_score[us] + score);
    ev.threat_score[us] = int16_t(ev.threat_score[us] + threat);
}

void clear_pawn_hash() {
    if (!ev.pawn_hash) return;
    for (uint32_t i = 0; i <= pawn_hash_mask; i++) ev.pawn_hash[i].lock = 0;
}
