// book.cpp: the opening book.
#include "book.h"

uint8_t book_open;
uint32_t book_index_count;
std::FILE* book_index_file;
std::FILE* book_data_file;
int16_t book_candidate_count;
uint8_t good_book_move;

void open_book() {}
void close_book() {}
int book_probe(int, int, int, int) { return 0; }
void set_book_check_difference(int, int) {}
uint16_t choose_book_move() { return 0; }
void clear_book_candidates() {}
