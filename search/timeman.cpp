// timeman.cpp: time allocation and the clock check of the search.
#include "search.h"

int32_t time_target;
int32_t time_reserve;
int32_t time_limit;
int32_t time_bonus;
uint8_t fail_low_pending;

void allocate_time(int) {}
bool clock_check_stops() { return false; }
