// quiesce.cpp: the quiescence search.
#include "search.h"

int16_t quiesce(int, int, int, int) { return 0; }
