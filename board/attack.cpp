// attack.cpp: square_attacked, the engine's only attack test. It reads the incrementally
// kept pawn attack counts, the king square and the bitboards: a knight a jump away, or a
// bishop, rook or queen on a line through the square with nothing in between.
#include "board.h"

// Returns 1 when any piece of colour `by` attacks sq, whatever stands on sq.
int16_t square_attacked(int sq, int by) {
    if (pawn_attack_count[by][sq] != 0) return 1;
    if (distance_max[piece_list[by][0]][sq] == 1) return 1;
    const uint64_t own = color_bits[by];
    if (knight_bits[sq] & own & type_bits[KNIGHT]) return 1;
    const uint64_t queens = type_bits[QUEEN];
    uint64_t sliders = own & ((diagonal_bits[sq] & (type_bits[BISHOP] | queens)) |
                              (straight_bits[sq] & (type_bits[ROOK] | queens)));
    if (sliders == 0) return 0;
    const uint64_t occupied = occupied_bits();
    const uint64_t* between = between_bits[sq];
    do {
        if ((between[__builtin_ctzll(sliders)] & occupied) == 0) return 1;
        sliders &= sliders - 1;
    } while (sliders);
    return 0;
}

// Tells whether a piece of `type` standing on sq may give check to the king on king_sq,
// from square geometry alone (pieces in between are not looked at): a pawn next to the
// king, a knight within two king steps, a bishop on one of the king's diagonals, a rook on
// its rank or file, a queen on either; never a king.
bool may_give_check_from(int type, int sq, int king_sq) {
    const bool line = file_of(sq) == file_of(king_sq) || rank_of(sq) == rank_of(king_sq);
    const bool diagonal = square_color[sq] == square_color[king_sq] &&
                          (diagonal_sum[sq] == diagonal_sum[king_sq] || diagonal_diff[sq] == diagonal_diff[king_sq]);
    switch (type) {
        case PAWN: return distance_max[king_sq][sq] <= 1;
        case KNIGHT: return distance_max[king_sq][sq] <= 2;
        case BISHOP: return diagonal;
        case ROOK: return line;
        case QUEEN: return line || diagonal;
        default: return false;
    }
}
