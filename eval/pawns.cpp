// pawns.cpp: pawn structure and the pawn hash.
#include "eval.h"

PawnEntry* pawn_hash;
uint32_t pawn_hash_mask = 32767;
uint16_t pawn_file_info[2][8];
uint8_t pawn_file_min[2];
uint8_t pawn_file_max[2];
uint8_t kingside_shelter[2];
uint8_t queenside_shelter[2];

void evaluate_pawns() {}
void pawn_piece_terms(int, int) {}
void clear_pawn_hash() {}
