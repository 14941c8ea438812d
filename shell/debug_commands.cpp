// debug_commands.cpp: console commands beside UCI.
#include "shell.h"

void command_d() {}
void command_perft(int) {}
void command_eval() {}
uint64_t command_bench(int) { return 0; }
