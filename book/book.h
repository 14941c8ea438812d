// SPDX-License-Identifier: GPL-3.0-or-later
// book.h: the opening book (book.cpp) and the learning file (learn.cpp). The book is a pair
// of read-only files in the working directory; the learning file records deep searches of
// opening positions and is poured into the transposition tables when learning is on.
#pragma once

#include <cstdint>
#include <cstdio>

struct Position;

extern uint8_t book_open;            // a book file pair is open
extern uint32_t book_index_count;    // 8-byte records in the index file
extern std::FILE* book_index_file;
extern std::FILE* book_data_file;

// BookCandidate: one book move found at the current root, filled by book_probe; the root
// driver adds the check difference, choose_book_move the weight and the chosen mark.
struct BookCandidate {
    uint16_t move;  // from * 64 + to
    uint32_t white_wins, black_wins, draws;
    uint32_t games;              // white wins + black wins + draws
    uint16_t players_rating;     // average rating of the players who made the move
    uint16_t opponents_rating;   // average rating of their opponents
    uint16_t chosen;             // 1 for the drawn candidate
    int16_t check_difference;    // validation score minus the root's static score
    uint16_t performance;        // score_to_elo[percentage] + opponents' rating
    int16_t weight;              // drawing weight
};
constexpr int MAX_BOOK_CANDIDATES = 64;
extern BookCandidate book_candidates[MAX_BOOK_CANDIDATES];
extern int16_t book_candidate_count;
extern uint8_t good_book_move;       // some candidate checked to within 20 of the static score
extern const int16_t score_to_elo[101];  // rating difference of a percentage score 0..100

// Opens "Tamskbook.dat"/".ind", else "book.dat"/".ind"; sets book_open and returns the
// base name of the pair opened, nullptr when none.
const char* open_book();
// Opens one named pair (data, index) read-only, closing a pair already open; 1 when both
// opened, else 0 and nothing open.
int open_book_pair(const char* data_path, const char* index_path);
void close_book();
// Asks the book about the position after root move from-to; 1 when it is a book move.
int book_probe(Position& pos, int from, int to, int slot, int root_side);
// Stores the validation result (check difference) of candidate `slot`.
void set_book_check_difference(int slot, int difference);
// Weights the candidates and draws one; returns its packed move (from*64+to), 0 if none.
uint16_t choose_book_move();
// The two halves of choose_book_move: weights and sorts the candidates, returning the
// weight sum W (at least 1); then marks the candidate at which the running weight reaches
// r (1..W) and brings it to the front.
int weight_book_candidates();
void draw_book_candidate(int r);
void clear_book_candidates();

// Learning file (learn.cpp): "TAMSK.LRN" in the working directory, a header record (the
// record count, header included, then twelve zero bytes) followed by 16-byte records of
// searched positions, all little-endian. Record k starts at byte k * 16.
constexpr const char* LEARN_FILE_NAME = "TAMSK.LRN";
constexpr int LEARN_RECORD_SIZE = 16;
constexpr uint32_t LEARN_MAX_COUNT = 16384;  // a larger header count restarts at record 1
constexpr uint8_t LEARN_BOUND_EXACT = 1;     // the bound byte of every record: exact

// Where load_learning puts each record: the shell installs the transposition tables' store
// for learned positions (tt_store_learned); until it does the records are not loaded.
using LearnedStore = void (*)(int side, uint32_t index, uint32_t check, uint16_t move, int16_t score, uint8_t bound,
                              int8_t depth);
extern LearnedStore learned_store;

extern std::FILE* learn_file;         // open while learning is on
extern int32_t learn_record_count;    // records in the file, header included: the next goes here

// Opens (or creates) the learning file and loads it; learning stays off when it cannot.
void open_learning();
// Pours every record of the open file into the transposition tables (through learned_store).
void load_learning();
void close_learning();
// Records a finished search of the root position when it was deep enough and early enough.
void write_learning(uint32_t check, uint32_t index, int from, int to, int score, int depth, int side,
                    int one_ply_score, int game_ply_now, int root_phase_now);
