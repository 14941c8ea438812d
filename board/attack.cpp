// attack.cpp: square_attacked, the engine's only attack test. It walks the move-generation
// rays outward from the target square and reads the incrementally kept pawn attack counts
// and the king square, so no attack maps are built.
#include "board.h"

// Walks the rays of `kind` from sq; returns 1 when the first piece met on a ray belongs to
// `by` and is one of the two given types.
static inline int slider_attacks(int kind, int sq, int by, int type_a, int type_b) {
    const uint8_t(*next)[64] = ray_next[kind];
    const uint8_t(*skip)[64] = ray_skip[kind];
    int n = next[sq][sq];
    while (n != sq) {
        if (board_color[n] == EMPTY) {
            n = next[sq][n];
        } else {
            if (board_color[n] == by && (board_piece[n] == type_a || board_piece[n] == type_b)) return 1;
            n = skip[sq][n];
        }
    }
    return 0;
}

// Returns 1 when any piece of colour `by` attacks sq, whatever stands on sq.
int16_t square_attacked(int sq, int by) {
    if (slider_attacks(BISHOP, sq, by, QUEEN, BISHOP)) return 1;
    if (slider_attacks(ROOK, sq, by, QUEEN, ROOK)) return 1;
    const uint8_t(*knight)[64] = ray_skip[KNIGHT];
    for (int n = knight[sq][sq]; n != sq; n = knight[sq][n])
        if (board_color[n] == by && board_piece[n] == KNIGHT) return 1;
    if (pawn_attack_count[by][sq] != 0) return 1;
    return distance_max[piece_list[by][0]][sq] == 1;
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
