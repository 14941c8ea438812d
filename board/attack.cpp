// SPDX-License-Identifier: GPL-3.0-or-later
// attack.cpp: square_attacked, the engine's only attack test. It reads the incrementally
// kept pawn attack counts and the bitboards: a knight a jump away, the king a step away, or
// a bishop, rook or queen on a line through the square with nothing in between.
#include "board.h"

// Returns 1 when any piece of colour `by` attacks sq, whatever stands on sq.
int16_t square_attacked(const Position& pos, int sq, int by) {
    if (pos.pawn_attack_count[by][sq] != 0) return 1;
    const uint64_t own = pos.color_bits[by];
    if (((knight_bits[sq] & pos.type_bits[KNIGHT]) | (king_bits[sq] & pos.type_bits[KING])) & own) return 1;
    uint64_t sliders = slider_candidates(pos, sq, own);
    if (sliders == 0) return 0;
    const uint64_t occupied = occupied_bits(pos);
    const uint64_t* between = between_bits[sq];
    do {
        if ((between[__builtin_ctzll(sliders)] & occupied) == 0) return 1;
        sliders &= sliders - 1;
    } while (sliders);
    return 0;
}

uint64_t line_attackers(const Position& pos, int sq, uint64_t pieces, uint64_t occupied) {
    uint64_t sliders = slider_candidates(pos, sq, pieces);
    uint64_t found = 0;
    for (; sliders; sliders &= sliders - 1) {
        const int s = __builtin_ctzll(sliders);
        if ((between_bits[sq][s] & occupied) == 0) found |= square_bit(s);
    }
    return found;
}

// Tells whether the move would leave the mover's king attacked, from the position before it:
// the board as make_move would leave it (the mover on `to`, `from` empty, the captured piece
// gone, an en-passant victim included) is tested without being made. Not for castling.
bool move_exposes_king(const Position& pos, int from, int to, uint32_t flags) {
    const int c = pos.board_color[from], o = c ^ 1;
    int captured = -1;
    if (flags & MOVE_EN_PASSANT)
        captured = rank_of(to) == 5 ? to - 8 : to + 8;
    else if (pos.board_color[to] != EMPTY)
        captured = to;
    const uint64_t captured_bit = captured >= 0 ? square_bit(captured) : 0;
    const int k = pos.board_piece[from] == KING ? to : pos.piece_list[c][0];

    // Pawns: the counts less the captured pawn's attacks
    int pawns = pos.pawn_attack_count[o][k];
    if (captured >= 0 && pos.board_piece[captured] == PAWN)
        pawns -= (pawn_capture_a[o][captured] == k) + (pawn_capture_b[o][captured] == k);
    if (pawns != 0) return true;
    const uint64_t enemy = pos.color_bits[o] & ~captured_bit;
    if (((knight_bits[k] & pos.type_bits[KNIGHT]) | (king_bits[k] & pos.type_bits[KING])) & enemy) return true;
    uint64_t sliders = slider_candidates(pos, k, enemy);
    if (sliders == 0) return false;
    const uint64_t occupied = ((occupied_bits(pos) & ~square_bit(from)) & ~captured_bit) | square_bit(to);
    const uint64_t* between = between_bits[k];
    do {
        if ((between[__builtin_ctzll(sliders)] & occupied) == 0) return true;
        sliders &= sliders - 1;
    } while (sliders);
    return false;
}

// Tells whether a piece of `type` standing on sq may give check to the king on king_sq,
// from square geometry alone (pieces in between are not looked at): a pawn next to the
// king, a knight within two king steps, a bishop on one of the king's diagonals, a rook on
// its rank or file, a queen on either; never a king. The king's own square counts as on
// every line through it.
bool may_give_check_from(int type, int sq, int king_sq) {
    switch (type) {
        case PAWN: return distance_max[king_sq][sq] <= 1;
        case KNIGHT: return distance_max[king_sq][sq] <= 2;
        case BISHOP: return ((diagonal_bits[king_sq] | square_bit(king_sq)) >> sq) & 1;
        case ROOK: return ((straight_bits[king_sq] | square_bit(king_sq)) >> sq) & 1;
        case QUEEN: return ((diagonal_bits[king_sq] | straight_bits[king_sq] | square_bit(king_sq)) >> sq) & 1;
        default: return false;
    }
}
