// alphabeta.cpp: search, the recursive alpha-beta search below the root.
#include "search.h"

uint16_t ply_flags[PLY_TABLE_SIZE];
int16_t extension_count[PLY_TABLE_SIZE];
uint32_t recapture_extended[PLY_TABLE_SIZE];
uint8_t check_count[PLY_TABLE_SIZE];
uint8_t null_count[PLY_TABLE_SIZE];
uint8_t recapture_square[PLY_TABLE_SIZE];
int8_t null_reduction[2];
SearchStats search_stats;

int16_t search(int, int, int, int, int, int) { return 0; }
int draw_score(int) { return 0; }
