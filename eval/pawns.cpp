// pawns.cpp: pawn structure and the pawn hash. The structure is not scored yet: the pawn
// hash is kept (allocated, cleared) and every pawn term counts 0.
#include <cstring>

#include "eval.h"

PawnEntry* pawn_hash;
uint32_t pawn_hash_mask = 32767;
uint16_t pawn_file_info[2][8];
uint8_t pawn_file_min[2];
uint8_t pawn_file_max[2];
uint8_t kingside_shelter[2];
uint8_t queenside_shelter[2];

// Fills pawn_score, the file words and the passer flags (all 0 for now).
void evaluate_pawns() {
    pawn_score[WHITE] = pawn_score[BLACK] = 0;
    std::memset(pawn_file_info, 0, sizeof pawn_file_info);
    passer_flags = 0;
}

void pawn_piece_terms(int, int) {}

// Empties the pawn hash.
void clear_pawn_hash() {
    if (!pawn_hash) return;
    for (uint32_t i = 0; i <= pawn_hash_mask; i++) pawn_hash[i].lock = 0;
}
