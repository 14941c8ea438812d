// uci.cpp: the UCI command loop between searches, the option variables and the move input.
#include "shell.h"

int32_t hash_mb = 16;
uint8_t learn_enabled = 0;
uint8_t book_enabled = 0;
uint16_t engine_flags = 0;
uint8_t nullmove_r = 0;
uint8_t forward_pruning = 0;
int8_t extensions = 0;
int16_t contempt = 0;
uint8_t style_solid = 0;
uint8_t style_risky = 0;
int32_t multipv_count = 1;
int32_t multipv_exact = 1;

void command_loop() {}
void execute_command(const char*) {}
int apply_move_text(const char*) { return 0; }
