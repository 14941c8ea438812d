// heavies.cpp: rooks and queens. Not scored yet: every term counts 0.
#include "eval.h"

int16_t rook_term(int) { return 0; }
int16_t queen_term(int) { return 0; }
int16_t rook_end_term(int) { return 0; }
