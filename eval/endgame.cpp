// endgame.cpp: endgame knowledge for pawnless endings, pawn endings and endings with pieces
// and pawns. Not scored yet: eval_score keeps what the driver put there (the bonuses).
#include "eval.h"

void evaluate_pawnless(int) {}
void evaluate_pawn_ending(int) {}
bool evaluate_piece_ending(int, int, int, int16_t*) { return false; }
