// learn.cpp: the learning file.
#include "book.h"

void open_learning() {}
void close_learning() {}
void write_learning(uint32_t, uint32_t, int, int, int, int, int, int, int, int) {}
