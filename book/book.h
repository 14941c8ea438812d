// book.h: the opening book (book.cpp) and the learning file (learn.cpp). The book is a pair
// of read-only files in the working directory; the learning file records deep searches of
// opening positions and is poured into the transposition tables when learning is on.
#pragma once

#include <cstdint>
#include <cstdio>

extern uint8_t book_open;            // a book file pair is open
extern uint32_t book_index_count;    // 8-byte records in the index file
extern std::FILE* book_index_file;
extern std::FILE* book_data_file;
extern int16_t book_candidate_count;
extern uint8_t good_book_move;

// Opens "Tamskbook.dat"/".ind", else "book.dat"/".ind"; sets book_open.
void open_book();
void close_book();
// Asks the book about the position after root move from-to; 1 when it is a book move.
int book_probe(int from, int to, int slot, int root_side);
// Stores the validation result (check difference) of candidate `slot`.
void set_book_check_difference(int slot, int difference);
// Weights the candidates and draws one; returns its packed move (from*64+to), 0 if none.
uint16_t choose_book_move();
void clear_book_candidates();

// Learning file
void open_learning();
void close_learning();
void write_learning(uint32_t check, uint32_t index, int from, int to, int score, int depth, int side,
                    int one_ply_score, int game_ply_now, int root_phase_now);
