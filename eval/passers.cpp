// passers.cpp: passed pawns, with pieces and in pawn endings. Not scored yet: counts 0.
#include "eval.h"

uint8_t promo_moves[2] = {20, 20};

void evaluate_passers() {}
void evaluate_pawn_ending_passers() {}
