// eval.cpp: the evaluation driver.
#include "eval.h"

uint8_t game_phase = 0xFF;
int16_t eval_bonus[2];
int16_t eval_score[2];
int8_t eval_threat;
int16_t ply_material[PLY_TABLE_SIZE];
int16_t last_positional;
uint8_t root_castling[2];
int16_t king_danger_estimate[2];
int16_t pawn_score[2];
int16_t passer_score[2];
int16_t piece_score[2];
int16_t mobility_count[2];
int16_t threat_score[2];
int16_t king_safety[2];
int16_t king_attack[2];
int16_t space_score[2];
uint8_t hanging_pieces[2];
uint8_t weak_pawns[2];
uint8_t king_danger_flag[2];
uint8_t passer_flags;
ScoreEntry* score_table;
uint32_t score_table_size = 100000;

int16_t evaluate(int, int, int, int, uint8_t* exact) { *exact = 0; return 0; }
void prepare_evaluation() {}
void clear_score_table() {}
uint8_t score_entry_flags(int) { return 0; }
int passer_lazy_margin(int, int) { return 0; }
