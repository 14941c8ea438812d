// info.cpp: the "info" lines of a running search.
#include "shell.h"

void report_current_move(int, int, int) {}
void report_line(int, const uint16_t*) {}
void score_text(int, char*, size_t) {}
void send_line(const char*) {}
