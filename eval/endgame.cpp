// SPDX-License-Identifier: GPL-3.0-or-later
// endgame.cpp: endgame knowledge for the three endgame paths of the evaluation: pawnless
// endings (mating patterns, the pawnless balances), pawn endings (runaways, the pawn race,
// king and pawn against king) and endings with pieces and pawns (their own lazy bound and
// the scaling rules that pull drawish balances toward zero). Each path fills eval_score;
// the king endgame table is shared with king safety.
#include <cstdlib>

#include "eval.h"

// clang-format off
// King centralisation in the endgame, white's view; black reads the rank-mirrored square.
const int16_t king_endgame_table[64] = {
//   a    b    c    d    e    f    g    h
   -55, -40, -30, -20, -20, -30, -40, -55,   // rank 1
   -30, -20, -10,   0,   0, -10, -20, -30,   // rank 2
   -30, -10,   0,  10,  10,   0, -10, -30,   // rank 3
   -30, -10,  10,  20,  20,  10, -10, -30,   // rank 4
   -30, -10,  20,  25,  25,  20, -10, -30,   // rank 5
   -30, -10,  20,  25,  25,  20, -10, -30,   // rank 6
   -30, -30, -10, -10, -10, -10, -30, -30,   // rank 7
   -55, -30, -30, -30, -30, -30, -30, -55,   // rank 8
};

// The defending king's square in a mate with a lone king: the edge and the corners pay.
static const int16_t lone_king_table[64] = {
//   a    b    c    d    e    f    g    h
    75,  70,  65,  60,  60,  65,  70,  75,   // rank 1
    70,  50,  40,  30,  30,  40,  50,  70,   // rank 2
    65,  40,  30,  20,  20,  30,  40,  65,   // rank 3
    60,  30,  20,  10,  10,  20,  30,  60,   // rank 4
    60,  30,  20,  10,  10,  20,  30,  60,   // rank 5
    65,  40,  30,  20,  20,  30,  40,  65,   // rank 6
    70,  50,  40,  30,  30,  40,  50,  70,   // rank 7
    75,  70,  65,  60,  60,  65,  70,  75,   // rank 8
};

// Bishop and knight: the defending king belongs in a corner of the bishop's colour. The
// dark-squared table; the light-squared bishop reads it with the ranks reversed.
static const int16_t bishop_knight_table[64] = {
//   a    b    c    d    e    f    g    h
    90,  40,  20,  10,  -2,  -3,  -4,  -5,   // rank 1
    40,  20,  10,   5,  -1,  -2,  -3,  -4,   // rank 2
    20,  10,   5,   1,  -2,  -1,  -2,  -3,   // rank 3
    10,   5,   1,  -3,  -3,  -2,  -1,  -2,   // rank 4
    -2,  -1,  -2,  -3,  -3,   1,   5,  10,   // rank 5
    -3,  -2,  -1,  -2,   1,   5,  10,  20,   // rank 6
    -4,  -3,  -2,  -1,   5,  10,  20,  40,   // rank 7
    -5,  -4,  -3,  -2,  10,  20,  40,  90,   // rank 8
};

// Rook against a minor piece: the defending king on the rim is worth the most to the rook.
static const int16_t rook_minor_table[64] = {
//   a    b    c    d    e    f    g    h
    30,  30,  30,  30,  30,  30,  30,  30,   // rank 1
    30,  15,  15,  15,  15,  15,  15,  30,   // rank 2
    30,  15,   5,   5,   5,   5,  15,  30,   // rank 3
    30,  15,   5,   0,   0,   5,  15,  30,   // rank 4
    30,  15,   5,   0,   0,   5,  15,  30,   // rank 5
    30,  15,   5,   5,   5,   5,  15,  30,   // rank 6
    30,  15,  15,  15,  15,  15,  15,  30,   // rank 7
    30,  30,  30,  30,  30,  30,  30,  30,   // rank 8
};
// clang-format on

// King safe squares in the endgame, by the zone squares neither attacked nor own-occupied.
static const int16_t king_safe_squares[9] = {-35, -15, -5, 2, 5, 10, 10, 10, 10};

// Centralisation of a king in a pawnless ending: 6 per step from the nearest edges.
static int pawnless_king_value(int sq) {
    const int f = file_of(sq), r = rank_of(sq);
    return 6 * ((f < 7 - f ? f : 7 - f) + (r < 7 - r ? r : 7 - r));
}

// The stronger side: the colour with more material, black when equal.
static int stronger_side(const Position& pos) { return pos.material[WHITE] > pos.material[BLACK] ? WHITE : BLACK; }

static int forward_of(int color) { return color == WHITE ? 8 : -8; }

// Tells whether all of `color`'s pawns stand on one file (that of its first listed pawn).
static bool pawns_on_one_file(const Position& pos, int color) {
    const int f = file_of(pos.pawn_list[color][1]);
    return pos.pawns_on_file[color][f] == pos.pawn_count[color];
}

// The only piece of `color` when it has exactly one of the given type, else NO_SQUARE.
static int lone_piece(const Position& pos, int color, int type) {
    if (pos.piece_count[color] != 1 || pos.board_piece[pos.piece_list[color][1]] != type) return NO_SQUARE;
    return pos.piece_list[color][1];
}

// ---------------------------------------------------------------------------------------
// Pawnless endings
// ---------------------------------------------------------------------------------------

// Returns the bishop-and-knight mating score for `strong`: the defending king is driven to
// a corner of the bishop's colour and the attacking king keeps close.
int bishop_knight_mate(const Position& pos, int strong, int strong_king, int weak_king) {
    int bishop = pos.piece_list[strong][1];
    if (pos.board_piece[bishop] != BISHOP) bishop = pos.piece_list[strong][2];
    const int index = square_color[bishop] == 1 ? weak_king : weak_king ^ 56;
    return bishop_knight_table[index] - distance_max[strong_king][weak_king];
}

// Scores a pawnless ending that is not a bare-material draw into eval_score.
void evaluate_pawnless(const Position& pos, int) {
    const int S = stronger_side(pos), W = S ^ 1;
    const int kS = pos.piece_list[S][0], kW = pos.piece_list[W][0];

    // 1. A bare king against mating material
    if (pos.piece_count[WHITE] == 0 || pos.piece_count[BLACK] == 0) {
        ev.eval_score[WHITE] = ev.eval_score[BLACK] = 0;
        if (pos.piece_material[S] == knight_value_setting + bishop_value_setting)
            ev.eval_score[S] = int16_t(bishop_knight_mate(pos, S, kS, kW));
        else
            ev.eval_score[S] = int16_t(3 * (70 - distance_max[kS][kW]) + lone_king_table[kW]);
        return;
    }

    // 2. Pieces on both sides: central kings, then the known balances
    ev.eval_score[WHITE] = int16_t(pawnless_king_value(pos.piece_list[WHITE][0]));
    ev.eval_score[BLACK] = int16_t(pawnless_king_value(pos.piece_list[BLACK][0]));
    const int w_knight = lone_piece(pos, W, KNIGHT);
    if (pos.piece_material[S] == rook_value_setting &&
        (w_knight != NO_SQUARE || lone_piece(pos, W, BISHOP) != NO_SQUARE)) {
        ev.eval_score[W] += 50;
        if (w_knight != NO_SQUARE) {
            const int d = distance_max[w_knight][kW];
            if (d >= 4) ev.eval_score[W] -= int16_t(15 * d);
        }
        return;
    }
    if (lone_piece(pos, W, ROOK) == NO_SQUARE) return;
    if (lone_piece(pos, S, QUEEN) != NO_SQUARE) {
        ev.eval_score[S] -= 200;
    } else if (pos.piece_count[S] == 2) {
        const int a = pos.board_piece[pos.piece_list[S][1]], b = pos.board_piece[pos.piece_list[S][2]];
        const int minor = a == ROOK ? b : b == ROOK ? a : NONE;
        if (minor == KNIGHT) ev.eval_score[W] += 250;
        if (minor == BISHOP) ev.eval_score[W] += 150;
    }
}

// ---------------------------------------------------------------------------------------
// Pawn endings
// ---------------------------------------------------------------------------------------

// Returns the value of king and a file of pawns (front pawn on p) of colour c against a
// bare king: 0 where the defender holds the draw, else a figure growing with the pawn's
// advance. Ranks count from c's side.
int king_pawn_vs_king(const Position& pos, int c, int p) {
    const int K = pos.piece_list[c][0], k = pos.piece_list[c ^ 1][0];
    const int fwd = forward_of(c);
    const int f = file_of(p), r = relative_rank(c, p), q = promotion_square(c, f);
    const int rK = relative_rank(c, K), rk = relative_rank(c, k);
    int v;

    if (f == 0 || f == 7) {
        // Rook pawn: the defender only needs to reach the corner or the file beside it
        const int near_file = f == 7 ? 6 : 1, third_file = f == 7 ? 5 : 2;
        const int fk = file_of(k);
        const bool held = (distance_max[k][p + fwd] <= 1 && distance_max[K][p] > 1) ||
                          ((fk == f || fk == near_file) && rk > r) || distance_max[k][q] < distance_max[K][q] ||
                          (fk == third_file && rk > r);
        v = held ? 0 : 5 * (rK + 2 * r);
    } else {
        v = 25 * r;
        if (rK == 5 && r == 4 && distance_max[K][p] == 1) {
            v += 300;
        } else if (file_of(k) == file_of(K) && rk == rK + 2) {
            // The defender in opposition two squares ahead of the king
            const bool defender_to_move = ev.eval_side != c;
            if ((defender_to_move && rK <= r) || (!defender_to_move && rK <= r + 1)) v = 0;
        } else if (rk == rK + 2 && std::abs(file_of(k) - file_of(K)) == 1 && ev.eval_side != c && rK == r + 1) {
            v = 0;
        } else if (rK <= r && rk > r && distance_max[K][q] > 1) {
            v = 0;
        }
    }
    if (v > 0) v += 18 - distance_sum[K][q];
    return v;
}

// Plays the pawn race out on the board for `promoter`, the side that queens first: both
// runaways come off, a queen of its colour appears on its promotion square, and the race is
// won when that side then attacks the enemy king, or the enemy's promotion square while the
// enemy does not. A king on the promotion square means no queen there. The squares touched
// are put back as they were; no derived table is changed.
static bool race_won_on_board(Position& pos, int promoter) {
    const int enemy = promoter ^ 1;
    const int q = ev.promo_square[promoter], enemy_q = ev.promo_square[enemy];
    if (pos.board_piece[q] == KING) return false;
    const int runner[2] = {front_pawn_square(pos, WHITE, file_of(ev.promo_square[WHITE])),
                           front_pawn_square(pos, BLACK, file_of(ev.promo_square[BLACK]))};
    const uint8_t q_piece = pos.board_piece[q], q_color = pos.board_color[q];
    for (int sq : runner) set_board_square(pos, sq, EMPTY, NONE);
    set_board_square(pos, q, promoter, QUEEN);
    const bool won = square_attacked(pos, pos.piece_list[enemy][0], promoter) ||
                     (square_attacked(pos, enemy_q, promoter) && !square_attacked(pos, enemy_q, enemy));
    set_board_square(pos, q, q_color, q_piece);
    for (int c = 0; c < 2; c++) set_board_square(pos, runner[c], c, PAWN);
    return won;
}

// Decides a race between two runaways (promo_moves, promo_square of both colours) with
// `side` to move: returns the colour that wins it, EMPTY when neither does.
int pawn_race_winner(Position& pos, int side) {
    int moves[2] = {ev.promo_moves[WHITE], ev.promo_moves[BLACK]};
    moves[side]--;
    if (moves[WHITE] + 1 < moves[BLACK]) return WHITE;
    if (moves[BLACK] + 1 < moves[WHITE]) return BLACK;
    moves[side]++;
    const int promoter = moves[WHITE] < moves[BLACK] ? WHITE : moves[BLACK] < moves[WHITE] ? BLACK : side;
    return race_won_on_board(pos, promoter) ? promoter : EMPTY;
}

// Scores a pawn ending (kings and pawns only) into eval_score. When only one side has
// pawns the driver takes the eval_score difference alone as the result.
void evaluate_pawn_ending(Position& pos, int side) {
    // 1. Structure and passers; the passer evaluator finds the runaways
    ev.promo_moves[WHITE] = ev.promo_moves[BLACK] = 20;
    evaluate_pawns(pos);
    for (int c = 0; c < 2; c++) ev.eval_score[c] += ev.pawn_score[c];
    if (ev.passer_flags) {
        evaluate_pawn_ending_passers(pos);
        for (int c = 0; c < 2; c++) ev.eval_score[c] += ev.passer_score[c];
    }
    const bool runaway[2] = {ev.promo_moves[WHITE] < 20, ev.promo_moves[BLACK] < 20};

    // 2. Pawns on one side only
    if (pos.pawn_count[WHITE] == 0 || pos.pawn_count[BLACK] == 0) {
        if (runaway[WHITE]) {
            ev.eval_score[WHITE] += 600;
        } else if (runaway[BLACK]) {
            ev.eval_score[BLACK] += 600;
        } else {
            const int S = pos.pawn_count[WHITE] ? WHITE : BLACK;
            ev.eval_score[WHITE] = ev.eval_score[BLACK] = 0;
            if (pos.pawn_count[S] > 1 && !pawns_on_one_file(pos, S))
                ev.eval_score[S] += 600;
            else
                ev.eval_score[S] +=
                    int16_t(king_pawn_vs_king(pos, S, front_pawn_square(pos, S, file_of(pos.pawn_list[S][1]))));
        }
        return;
    }

    // 3. Pawns on both sides: central kings
    const int wk = pos.piece_list[WHITE][0], bk = pos.piece_list[BLACK][0];
    for (int c = 0; c < 2; c++) ev.eval_score[c] += int16_t(king_endgame_value(c, pos.piece_list[c][0]));

    // 4. Both kings beyond the same edge of the pawns: each is rewarded by the other king's
    //    distance to its own nearest pawn
    const int lo = ev.pawn_file_min[WHITE] < ev.pawn_file_min[BLACK] ? ev.pawn_file_min[WHITE] : ev.pawn_file_min[BLACK];
    const int hi = ev.pawn_file_max[WHITE] > ev.pawn_file_max[BLACK] ? ev.pawn_file_max[WHITE] : ev.pawn_file_max[BLACK];
    if (file_of(wk) != file_of(bk)) {
        const bool below = file_of(wk) < lo && file_of(bk) < lo, above = file_of(wk) > hi && file_of(bk) > hi;
        if (below || above) {
            const uint8_t* edge = below ? ev.pawn_file_min : ev.pawn_file_max;
            ev.eval_score[WHITE] += int16_t(15 * distance_sum[bk][front_pawn_square(pos, WHITE, edge[WHITE])]);
            ev.eval_score[BLACK] += int16_t(15 * distance_sum[wk][front_pawn_square(pos, BLACK, edge[BLACK])]);
        }
    }

    // 5. Runaways, and the race when both sides have one
    for (int c = 0; c < 2; c++)
        if (runaway[c]) ev.eval_score[c] += 600;
    if (runaway[WHITE] && runaway[BLACK]) {
        const int winner = pawn_race_winner(pos, side);
        if (winner != EMPTY) ev.eval_score[winner] += 500;
    } else {
        // 6. No race: passers, spare files when material differs, kings near the pawns
        const int passers = ev.passer_flags & 3;
        if (passers == 1) ev.eval_score[WHITE] += 100;
        if (passers == 2) ev.eval_score[BLACK] += 100;
        for (int c = 0; c < 2; c++) {
            const int own_king = pos.piece_list[c][0], enemy_king = pos.piece_list[c ^ 1][0];
            if (pos.material[WHITE] != pos.material[BLACK])
                for (int f = 0; f < 8; f++)
                    if (pos.pawns_on_file[c][f]) ev.eval_score[c] += 70;
            for (int i = 1; i <= pos.pawn_count[c]; i++) {
                const int p = pos.pawn_list[c][i];
                ev.eval_score[c] += int16_t(8 * (distance_max[enemy_king][p] - distance_max[own_king][p]));
                if ((ev.pawn_file_info[c][file_of(p)] & PAWN_PASSED) && pos.pawn_attack_count[c][p]) ev.eval_score[c] += 100;
            }
        }
    }

    // 7. One pawn each: the king that is further from its task loses 70
    if (pos.pawn_count[WHITE] == 1 && pos.pawn_count[BLACK] == 1) {
        const int wp = pos.pawn_list[WHITE][1], bp = pos.pawn_list[BLACK][1];
        int a = distance_max[wk][bp], b = distance_max[wk][wp], c = distance_max[bk][wp], d = distance_max[bk][bp];
        if (side == WHITE) {
            a--, b--;
        } else {
            c--, d--;
        }
        if (b > c) ev.eval_score[WHITE] -= 70;
        if (d > a) ev.eval_score[BLACK] -= 70;
    }
}

// ---------------------------------------------------------------------------------------
// Endings with pieces and pawns
// ---------------------------------------------------------------------------------------

// Rewrites eval_score for a rook against a lone minor piece without pawns: the rook side
// drives the defending king to the rim and keeps its own king close.
void rook_vs_minor(int S, int W, int kS, int kW) {
    ev.eval_score[S] = int16_t(rook_minor_table[kW] + 10 - distance_max[kS][kW]);
    ev.eval_score[W] = 0;
}

// Adjusts eval_score in a rook ending (a rook each): passers cut off from the defending
// king, and rook and pawn against rook by the defender's king and rook placement.
void rook_ending(const Position& pos, int S, int W, int kS, int kW) {
    // 1. One pawn up
    if (pos.pawn_count[S] == pos.pawn_count[W] + 1) ev.eval_score[W] += 20;

    // 2. The defender has pawns too: one side's passers against the other king
    if (pos.pawn_count[W] > 0) {
        const int passers = ev.passer_flags & 3;
        if (passers != 1 && passers != 2) return;
        const int p = passers == 1 ? WHITE : BLACK, d = p ^ 1;  // passer side, defender
        int f = 0;
        while (!(pos.pawns_on_file[p][f] && (ev.pawn_file_info[p][f] & PAWN_PASSED))) f++;
        const int dk = pos.piece_list[d][0], dkf = file_of(dk);
        for (int i = 1; i <= pos.piece_count[p]; i++) {
            const int rook = pos.piece_list[p][i];
            if (pos.board_piece[rook] != ROOK) continue;
            const int rf = file_of(rook);
            if ((rf > dkf && rf < f) || (rf < dkf && rf > f)) ev.eval_score[p] += int16_t(15 * std::abs(dkf - f));
        }
        const int front = front_pawn_square(pos, p, f);
        if (p == WHITE ? rank_of(front) > rank_of(dk) : rank_of(front) < rank_of(dk)) ev.eval_score[d] -= 20;
        return;
    }

    const int S_rook = pos.piece_list[S][1], W_rook = pos.piece_list[W][1];
    const int first = pos.pawn_list[S][1];

    // 3. Rook and pawn against rook
    if (pos.pawn_count[S] == 1) {
        ev.eval_score[S] >>= 3;
        ev.eval_score[W] >>= 3;
        const int r = rank_of(first), q = promotion_square(S, file_of(first));
        const int d = distance_max[kW][q];
        ev.eval_score[S] += int16_t(2 * (10 - distance_sum[kS][q]));
        if (d > 1) ev.eval_score[W] += int16_t(2 * d - 20);
        if (S == WHITE ? rank_of(kW) < r : rank_of(kW) > r) ev.eval_score[W] -= 40;
        ev.eval_score[W] += distance_max[kS][W_rook];
        const int rr = rank_of(W_rook);
        if (d < 2) {
            const bool active = S == WHITE ? (rr == 5 && r <= 4) || (rr <= 1 && r >= 5)
                                           : (rr == 2 && r >= 3) || (rr >= 6 && r <= 2);
            if (active) ev.eval_score[W] += 10;
        } else if (file_of(W_rook) == file_of(kS)) {
            ev.eval_score[W] += 10;
        }
    }

    // 4. The defending king cut off from the pawns by files
    const int x = std::abs(file_of(kW) - file_of(first));
    if (x > 1) {
        const int lo = file_of(kW) < file_of(first) ? file_of(kW) : file_of(first);
        const int hi = lo + x;
        if (file_of(S_rook) > lo && file_of(S_rook) < hi) {
            ev.eval_score[S] += 20;
            if (x > 2) ev.eval_score[S] += 50;
        }
        ev.eval_score[S] += int16_t(5 * x);
    }
}

// Widens the lazy margin by the passers of `color` until the bound no longer decides the
// window; a passer the defender cannot catch with fewer than three pieces counts three times.
static int widen_for_endgame_passers(const Position& pos, int color, int margin, int lazy, int bound, bool above) {
    if (!(ev.passer_flags & (1 << color))) return margin;
    for (int f = 0; f < 8; f++) {
        if (pos.pawns_on_file[color][f] == 0 || !(ev.pawn_file_info[color][f] & PAWN_PASSED)) continue;
        int m = passer_lazy_margin(pos, color, f);
        if (pos.piece_count[color ^ 1] < 3 && passer_can_be_caught(pos, color, front_pawn_square(pos, color, f)) == 0)
            m *= 3;
        margin += m;
        if (above ? lazy - margin <= bound : lazy + margin >= bound) break;
    }
    return margin;
}

// Tells whether the path of the pawn on p, from the square in front to its promotion
// square, holds a square for which `blocks` answers true.
template <typename Blocks>
static bool path_has(int color, int p, Blocks blocks) {
    const int fwd = forward_of(color), q = promotion_square(color, file_of(p));
    for (int t = p + fwd;; t += fwd) {
        if (blocks(t)) return true;
        if (t == q) return false;
    }
}

static bool is_rook_pawn(int p) { return file_of(p) == 0 || file_of(p) == 7; }

// Sets both eval_score to 0 but `value` for S, a draw-ish verdict, and returns the result
// from the side to move's view (the eval_score difference alone).
static int settle(int S, int side, int value) {
    ev.eval_score[WHITE] = ev.eval_score[BLACK] = 0;
    ev.eval_score[S] = int16_t(value);
    ev.last_positional = int16_t(side == S ? value : -value);
    return ev.last_positional;
}

// Applies the scaling rules of endings with pieces and pawns to the result (side to move's
// view); the first rule whose material fits decides. May rewrite eval_score and
// last_positional.
int scale_piece_ending(const Position& pos, int side, int result) {
    const int o = side ^ 1, S = stronger_side(pos), W = S ^ 1;
    const int kS = pos.piece_list[S][0], kW = pos.piece_list[W][0];
    auto recount = [&]() {
        ev.last_positional = int16_t(ev.eval_score[side] - ev.eval_score[o]);
        return pos.material[side] - pos.material[o] + ev.last_positional;
    };

    // 1. A lone minor's worth without pawns cannot win against pawns
    if (pos.piece_material[S] <= bishop_value_setting && pos.pawn_count[S] == 0 && pos.pawn_count[W] > 0) {
        const int for_S = side == S ? result : -result;
        return for_S > 0 ? 0 : result;
    }

    // 2. Bishop and pawns against pawns: the wrong rook pawn
    const int S_bishop = lone_piece(pos, S, BISHOP);
    if (S_bishop != NO_SQUARE && pos.piece_count[W] == 0 && pos.pawn_count[S] > 0) {
        if (pos.pawn_count[S] >= 2 && !pawns_on_one_file(pos, S) && pos.pawn_count[W] < pos.pawn_count[S] + 3) {
            ev.eval_score[S] += 200;
            return recount();
        }
        const int p = front_pawn_square(pos, S, file_of(pos.pawn_list[S][1]));
        if (!is_rook_pawn(p)) return result;
        if (square_color[promotion_square(S, file_of(p))] == square_color[S_bishop]) {
            if (pos.pawn_count[W] > 0) return result;
            ev.eval_score[S] += 200;
            return recount();
        }
        const int wk = pos.piece_list[WHITE][0], bk = pos.piece_list[BLACK][0];
        const bool held = path_has(S, p, [&](int t) {
            if (S == WHITE) return distance_max[bk][t] <= 1;
            return distance_max[wk][t] == 0 || (distance_max[wk][t] == 1 && distance_max[bk][t] != 1);
        });
        return held ? settle(S, side, 10) : result / 2;
    }

    // 3. A rook each
    if (pos.piece_material[WHITE] == rook_value_setting && pos.piece_material[BLACK] == rook_value_setting) {
        rook_ending(pos, S, W, kS, kW);
        return recount();
    }

    // 4. Rook against a minor piece without pawns
    for (int r = 0; r < 2; r++) {
        const int m = r ^ 1;
        if (lone_piece(pos, r, ROOK) != NO_SQUARE && pos.pawn_count[m] == 0 &&
            (lone_piece(pos, m, KNIGHT) != NO_SQUARE || lone_piece(pos, m, BISHOP) != NO_SQUARE)) {
            rook_vs_minor(S, W, kS, kW);
            return recount();
        }
    }

    // 5. Opposite-coloured bishops
    const int W_bishop = lone_piece(pos, W, BISHOP);
    if (S_bishop == NO_SQUARE || W_bishop == NO_SQUARE || square_color[S_bishop] == square_color[W_bishop])
        return result;
    if (std::abs(pos.material[WHITE] - pos.material[BLACK]) < 150) {
        result >>= 1;
        ev.last_positional = int16_t(ev.last_positional >> 1);
    } else {
        result = result * 75 / 100;
        ev.last_positional = int16_t(ev.last_positional * 75 / 100);
    }
    if (pos.pawn_count[S] == 1 && pos.pawn_count[W] == 0) {
        const int p = pos.pawn_list[S][1];
        const bool rook_pawn = is_rook_pawn(p);
        const bool held = path_has(S, p, [&](int t) {
            const bool bishop_stops = square_color[t] == square_color[W_bishop] &&
                                      attacked_by(W, BISHOP, t) &&
                                      !(rook_pawn && distance_max[W_bishop][t] == 1);
            return bishop_stops || kW == t || (rook_pawn && distance_max[kW][t] == 1);
        });
        if (held) return settle(S, side, 10);
    } else if (pos.pawn_count[S] == 2 && pos.pawn_count[W] <= 1) {
        const int p1 = pos.pawn_list[S][1], p2 = pos.pawn_list[S][2];
        if (!is_rook_pawn(p1) && !is_rook_pawn(p2)) return result;
        auto right_rook_pawn = [&](int p) {
            return is_rook_pawn(p) && square_color[promotion_square(S, file_of(p))] == square_color[S_bishop];
        };
        if (right_rook_pawn(p1) || right_rook_pawn(p2)) return result;
        auto blocked = [&](int p) {
            return path_has(S, p, [&](int t) {
                if (is_rook_pawn(p)) return kW == t || (distance_max[kW][t] == 1 && distance_max[kS][t] != 1);
                return attacked_by(W, BISHOP, t) || (pos.board_piece[t] == BISHOP && pos.board_color[t] == W);
            });
        };
        if (blocked(p1) && blocked(p2)) return settle(S, side, 20);
    }
    return result;
}

// Scores an ending with pieces and pawns into eval_score. Returns true with a lazy bound in
// *score when the bound already decides the window; else *score is the result for `side`
// and last_positional is set.
bool evaluate_piece_ending(const Position& pos, int side, int alpha, int beta, int16_t* score) {
    const int o = side ^ 1;
    const int balance = pos.material[side] - pos.material[o];

    // 1. Pawn structure; central kings
    evaluate_pawns(pos);
    for (int c = 0; c < 2; c++) ev.eval_score[c] += int16_t(king_endgame_value(c, pos.piece_list[c][0]));

    // 2. The side with less piece material
    const int gap = std::abs(pos.piece_material[WHITE] - pos.piece_material[BLACK]);
    if (gap > 90) {
        const int rich = pos.piece_material[WHITE] > pos.piece_material[BLACK] ? WHITE : BLACK, poor = rich ^ 1;
        if (gap < 130) ev.eval_score[poor] -= 75;
        if (pos.pawn_count[rich] >= 2 || (pos.pawn_count[rich] == 1 && pos.pawn_count[poor] == 0))
            ev.eval_score[poor] -= int16_t(gap / 6);
    }

    // 3. Lazy bound while heavy material remains
    if ((pos.piece_material[WHITE] > rook_value_setting || pos.piece_material[BLACK] > rook_value_setting) &&
        pos.piece_material[WHITE] + pos.piece_material[BLACK] > queen_value_setting) {
        const int lazy = balance + (ev.pawn_score[side] - ev.pawn_score[o]) + (ev.eval_score[side] - ev.eval_score[o]);
        int margin = 75;
        if (lazy - margin > beta) {
            margin = widen_for_endgame_passers(pos, o, margin, lazy, beta, true);
            if (lazy - margin > beta) {
                *score = int16_t(lazy - margin);
                return true;
            }
        } else if (lazy + margin < alpha) {
            margin = widen_for_endgame_passers(pos, side, margin, lazy, alpha, false);
            if (lazy + margin < alpha) {
                *score = int16_t(lazy + margin);
                return true;
            }
        }
    }

    // 4. Attack maps and passers
    build_king_maps(pos);
    build_piece_map(pos, side);
    build_piece_map(pos, o);
    reset_piece_flags();
    ev.promo_moves[WHITE] = ev.promo_moves[BLACK] = 20;
    if (ev.passer_flags) {
        evaluate_passers(pos);
        for (int c = 0; c < 2; c++) ev.eval_score[c] += ev.passer_score[c];
    }

    // 5. Per-pawn terms, then the pieces (queens have no endgame term)
    pawn_piece_terms(pos, WHITE);
    pawn_piece_terms(pos, BLACK);
    uint64_t hit[2];  // the squares each colour attacks
    for (int c = 0; c < 2; c++) hit[c] = attacked_squares(pos, c);
    for (int c = 0; c < 2; c++) {
        for (int i = pos.piece_count[c]; i >= 1; i--) {
            const int s = pos.piece_list[c][i], t = pos.board_piece[s];
            if (t == QUEEN) continue;
            ev.piece_score[c] += t == KNIGHT   ? knight_end_term(pos, s)
                              : t == BISHOP ? bishop_end_term(pos, s)
                                            : rook_end_term(pos, s);
            // Unattacked, with no enemy slider waiting behind: no attacked-piece term
            if (((hit[c ^ 1] >> s) & 1) || ev.discovery_threat[s]) ev.threat_score[c] += attacked_piece_term(pos, s, t);
        }
    }

    // 6. Totals, with the king's safe squares: neither attacked nor held by an own piece
    for (int c = 0; c < 2; c++) {
        const int safe = count_squares(ev.attack_bb[c][KING] & ~hit[c ^ 1] & ~pos.color_bits[c]);
        ev.eval_score[c] += int16_t(ev.pawn_score[c] + ev.piece_score[c] + king_safe_squares[safe] + ev.threat_score[c]);
    }

    // 7. Scaling
    ev.last_positional = int16_t(ev.eval_score[side] - ev.eval_score[o]);
    *score = int16_t(scale_piece_ending(pos, side, balance + ev.last_positional));
    return false;
}
