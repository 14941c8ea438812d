// pieces.cpp: knights, bishops and attacked pieces. Not scored yet: every term counts 0.
#include "eval.h"

void reset_piece_flags() {}
int16_t knight_term(int) { return 0; }
int16_t bishop_term(int) { return 0; }
int16_t knight_end_term(int) { return 0; }
int16_t bishop_end_term(int) { return 0; }
int16_t attacked_piece_term(int, int) { return 0; }
