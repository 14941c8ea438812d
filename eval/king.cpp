// king.cpp: king safety, the quick king-danger estimate of the lazy bound and the
// development terms. Not scored yet: every term counts 0.
#include "eval.h"

int16_t king_tropism[2];

void reset_king_tropism() { king_tropism[WHITE] = king_tropism[BLACK] = 0; }
void king_danger_estimate_term() {}
int16_t king_safety_term(int) { return 0; }
void development_term(int) {}
