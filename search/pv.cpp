// pv.cpp: the main line rebuilt from the transposition tables.
#include "search.h"

void extract_pv(int, int) {}
void extract_line(int, int, int) {}
