// input.cpp: the line reader, the tokenizer and the poll during a search.
#include "shell.h"

char tokens[MAX_TOKENS][TOKEN_SIZE];

int read_line(int, char*, size_t) { return -1; }
bool read_input_chunk() { return false; }
int input_pending() { return 0; }
int tokenize(const char*, char (*)[TOKEN_SIZE], const char*) { return 0; }
void poll_clock_and_input(int) {}
void process_search_input() {}
uint32_t tick_count() { return 0; }
void reset_input() {}
