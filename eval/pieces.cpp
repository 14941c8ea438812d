// SPDX-License-Identifier: GPL-3.0-or-later
// pieces.cpp: knights and bishops in the middle game and the endgame, and the attacked-piece
// term of every knight, bishop, rook and queen. Reads the attack maps and line records of
// attacks.cpp; writes piece terms, mobility_count, the bishop-colour flags, the king-tropism
// counters, hanging_pieces and (trapped bishops) threat_score.
#include "eval.h"

// Knight placement, white's view; black reads the rank-mirrored square.
// clang-format off
static const int16_t knight_square[64] = {
//   a    b    c    d    e    f    g    h
   -25, -15,  -5,  -5,  -5,  -5, -15, -25,   // rank 1
   -25, -10,   0,   2,   2,   0, -10, -25,   // rank 2
   -10,   3,   3,   3,   3,   3,   3, -10,   // rank 3
   -10,   3,   7,   7,   7,   7,   3, -10,   // rank 4
   -10,   4,  10,  10,  10,  10,   4, -10,   // rank 5
   -10,   4,  10,  10,  10,  10,   4, -10,   // rank 6
   -35, -25,   7,   7,   7,   7, -25, -35,   // rank 7
   -35, -25,  -5,  -5,  -5,  -5, -25, -35,   // rank 8
};

// Bishop placement, white's view; black reads the rank-mirrored square.
static const int16_t bishop_square[64] = {
//   a    b    c    d    e    f    g    h
   -15, -10, -10, -10, -10, -10, -10, -15,   // rank 1
   -10,   6,   2,   2,   2,   2,   6, -10,   // rank 2
     0,   4,   4,   5,   5,   4,   4,   0,   // rank 3
     1,   4,   7,   7,   7,   7,   4,   1,   // rank 4
     1,   4,  10,  10,  10,  10,   4,   1,   // rank 5
     0,   4,  10,  10,  10,  10,   4,   0,   // rank 6
   -15,   4,   7,   7,   7,   7,   4, -15,   // rank 7
   -15, -15,  -5,  -5,  -5,  -5, -15, -15,   // rank 8
};

// Knight outposts, white's view; black reads the rank-mirrored square.
static const int16_t knight_outpost[64] = {
//  a  b  c  d  e  f  g  h
    0, 0, 0, 0, 0, 0, 0, 0,   // rank 1
    0, 0, 0, 0, 0, 0, 0, 0,   // rank 2
    0, 0, 0, 0, 0, 0, 0, 0,   // rank 3
    0, 0, 0, 2, 2, 0, 0, 0,   // rank 4
    0, 0, 2, 3, 3, 2, 0, 0,   // rank 5
    0, 1, 2, 3, 3, 2, 1, 0,   // rank 6
    0, 1, 1, 1, 1, 1, 1, 0,   // rank 7
    0, 0, 0, 0, 0, 0, 0, 0,   // rank 8
};

// Weight of the own pawns on the bishop's colour for a bishop hemmed in behind its centre
// pawns, white's view; black reads the rank-mirrored square.
static const uint8_t bad_bishop_weight[64] = {
//  a  b  c  d  e  f  g  h
    1, 2, 1, 2, 2, 1, 2, 1,   // rank 1
    2, 1, 2, 2, 2, 2, 1, 2,   // rank 2
    0, 2, 1, 2, 2, 1, 2, 0,   // rank 3
    0, 0, 2, 2, 2, 2, 0, 0,   // rank 4
    0, 0, 0, 0, 0, 0, 0, 0,   // rank 5
    0, 0, 0, 0, 0, 0, 0, 0,   // rank 6
    0, 0, 0, 0, 0, 0, 0, 0,   // rank 7
    0, 0, 0, 0, 0, 0, 0, 0,   // rank 8
};
// clang-format on

// Tropism units of a minor piece by its king distance to the enemy king.
const int16_t minor_tropism[8] = {3, 3, 3, 2, 1, 0, 0, 0};

// The square as white sees it: black pieces read the white tables at the mirrored rank.
static inline int white_view(int color, int sq) { return color == WHITE ? sq : sq ^ 56; }
static inline bool has_pawn(const Position& pos, int color, int sq) {
    return pos.board_piece[sq] == PAWN && pos.board_color[sq] == color;
}

// The colour's pawns on dark squares (dark = 1) or light squares (dark = 0), from the counts
// the pawn loop makes before the pieces are scored.
static inline int pawns_on_square_color(const Position& pos, int color, int dark) {
    return dark ? ev.dark_square_pawns[color] : pos.pawn_count[color] - ev.dark_square_pawns[color];
}

void reset_piece_flags() {
    for (int c = 0; c < 2; c++) {
        ev.bishop_colors[c][0] = ev.bishop_colors[c][1] = 0;
        ev.rook_open_file[c] = 0xFF;
        ev.seventh_rank_heavies[c] = 0;
    }
}

// Defence bonus of a minor piece: 2 for a pawn guard, 1 for any other guard.
static inline int guard_bonus(const Position& pos, int color, int sq) {
    if (pos.pawn_attack_count[color][sq] != 0) return 2;
    return ev.attack_count[color][sq] != 0 ? 1 : 0;
}

// Middle-game knight: outpost, mobility, placement, the c3 knight in front of its c-pawn,
// tropism toward the enemy king, its guard and pin.
int16_t knight_term(const Position& pos, int s) {
    const int c = pos.board_color[s], e = c ^ 1;
    const int w = white_view(c, s);

    // 1. Outpost: out of reach of enemy pawns now and after one advance
    int v = 0;
    const int o = knight_outpost[w];
    if (o > 0 && pos.pawn_attack_count[e][s] == 0) {
        const int up = c == WHITE ? 8 : -8;
        const bool front_attacked = pos.pawn_attack_count[e][s + up] != 0;
        const bool far_attacked = rank_of(w) == 3 && pos.pawn_attack_count[e][s + 2 * up] != 0;
        if (!front_attacked && !far_attacked) {
            if (pos.pawn_attack_count[c][s] != 0)
                v += 3 * o;
            else if (attacked_by_minor(c, s))
                v += 2 * o;
        } else if (front_attacked && pos.pawn_attack_count[c][s] != 0) {
            v += 2 * o;
        }
    }

    // 2. Mobility and placement
    ev.mobility_count[c] += ev.safe_mobility[s];
    v += knight_square[w];

    // 3. A knight on c3 in front of a c-pawn blocks the c-pawn's advance
    if (ev.game_phase <= 1 && w == 18 && pos.board_piece[white_view(c, 10)] == PAWN) {
        if (pos.pawn_attack_count[c][s] == 0) v -= 4;
        if (has_pawn(pos, e, white_view(c, 35))) v -= 7;
    }

    // 4. Tropism, guard, and the pin last: its rare call leaves fewer values to keep across it
    ev.king_tropism[e] += minor_tropism[distance_max[s][pos.piece_list[e][0]]];
    return int16_t(v + guard_bonus(pos, c, s) + pin_penalty(pos, s));
}

// Middle-game bishop: mobility, the trapped bishop, the bad bishop behind its centre pawns,
// guard, placement, tropism and pin.
int16_t bishop_term(const Position& pos, int s) {
    const int c = pos.board_color[s], e = c ^ 1;
    const int w = white_view(c, s);

    // 1. Mobility (the pin comes last)
    int v = 0;
    ev.mobility_count[c] += ev.safe_mobility[s];

    // 2. Trapped on a7/h7 by the pawn on b6/g6
    if ((w == 48 && has_pawn(pos, e, white_view(c, 41))) || (w == 55 && has_pawn(pos, e, white_view(c, 46))))
        ev.threat_score[c] -= 110;

    // 3. Base value and the bad bishop. Black's pawn formation is white's turned half round.
    v += 8;
    const int dark = square_color[s];
    ev.bishop_colors[c][dark] = 1;
    const int weight = bad_bishop_weight[w];
    if (weight > 0) {
        auto own = [&](int white_sq) { return has_pawn(pos, c, c == WHITE ? white_sq : 63 - white_sq); };
        auto is = [&](int white_sq) { return s == (c == WHITE ? white_sq : 63 - white_sq); };
        bool hemmed;
        if (!dark)  // e4 with d5, or e4 with d3 unless the bishop is outside on a2-c4
            hemmed = own(28) && (own(35) || (own(19) && !is(8) && !is(17) && !is(26)));
        else  // d4 with e5, or d4 with e3 unless the bishop is outside on h2-f4
            hemmed = own(27) && (own(36) || (own(20) && !is(15) && !is(22) && !is(29)));
        if (hemmed) v -= weight * pawns_on_square_color(pos, c, dark);
    }

    // 4. Guard, placement, tropism
    v += guard_bonus(pos, c, s);
    v += bishop_square[w];
    ev.king_tropism[e] += minor_tropism[distance_max[s][pos.piece_list[e][0]]];

    // 5. Pin, last: its rare call leaves fewer values to keep across it
    return int16_t(v + pin_penalty(pos, s));
}

int16_t knight_end_term(const Position& pos, int s) {
    return int16_t(pin_penalty(pos, s) + 3 * ev.safe_mobility[s] + knight_square[white_view(pos.board_color[s], s)]);
}

// Endgame bishop: mobility and the pawns on its colour, enemy pawns being targets and own
// pawns obstacles.
int16_t bishop_end_term(const Position& pos, int s) {
    const int c = pos.board_color[s];
    const int dark = square_color[s];
    ev.bishop_colors[c][dark] = 1;
    const int x = 2 * pawns_on_square_color(pos, c ^ 1, dark) - pawns_on_square_color(pos, c, dark);
    return int16_t(pin_penalty(pos, s) + 2 * ev.safe_mobility[s] + 5 + 3 * x);
}

// Scores a knight, bishop, rook or queen (type) on s by its attackers and defenders, and
// counts it as hanging when it is en prise. A hanging piece costs 12 more with its own side
// to move, once, whichever rule finds it hanging.
int16_t attacked_piece_term(const Position& pos, int s, int type) {
    const int c = pos.board_color[s], e = c ^ 1;
    const int p = pos.pawn_attack_count[e][s];
    const int a = p + ev.attack_count[e][s];
    int v = 0;
    bool hangs = false;

    if (a > 0) {
        // 1. Every attacker costs
        v = -2 * (a + 1);
        const int pawn_guards = pos.pawn_attack_count[c][s];
        int d = pawn_guards + ev.attack_count[c][s];
        if (type == QUEEN) {
            // 2. A queen hangs to any cheaper attacker or an outnumbering attack
            hangs = d < a || attacked_by_minor(e, s) || attacked_by(e, ROOK, s) || p > 0;
        } else {
            // 3. Undefended, attacked by a pawn, or a rook attacked by a minor piece; a pinned
            //    minor piece attacked by a pawn costs more with its side to move
            hangs = d == 0 || p > 0 || (type == ROOK && attacked_by_minor(e, s));
            if (hangs && type <= BISHOP && p > 0 && ev.pin_info[s] == KING && ev.eval_side == c) v -= 24;
            // 4. A battery behind a defender counts once more
            if (ev.xray_support[s] != 0) d++;
            if (pawn_guards == 0) {
                if (a > d) hangs = true;
                if (a >= d) v -= 7;
            } else if (a > d && !hangs) {
                v -= 3;
            }
        }
    }

    // 5. An enemy slider waits behind one of its own pieces
    if (ev.discovery_threat[s] != 0) v -= 8;
    if (hangs) {
        ev.hanging_pieces[c]++;
        if (ev.eval_side == c) v -= 12;
    }
    return int16_t(v);
}
