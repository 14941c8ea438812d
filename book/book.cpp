// SPDX-License-Identifier: GPL-3.0-or-later
// book.cpp: the opening book. Reads the index and data files (book_format.h) with one seek
// and read per record, fills book_candidates at the root and draws one weighted candidate.
// Writes book_candidates, book_candidate_count and good_book_move; reads key_check.
#include "book.h"

#include <sys/types.h>

#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "../board/board.h"
#include "book_format.h"

uint8_t book_open;
uint32_t book_index_count;
std::FILE* book_index_file;
std::FILE* book_data_file;
BookCandidate book_candidates[MAX_BOOK_CANDIDATES];  // 2 KB
int16_t book_candidate_count;
uint8_t good_book_move;

// clang-format off
const int16_t score_to_elo[101] = {
    -874, -677, -589, -538, -501, -470, -444, -422, -401, -383,   //  0-9
    -366, -351, -336, -322, -309, -296, -284, -273, -262, -251,   // 10-19
    -240, -230, -220, -211, -202, -193, -184, -175, -166, -158,   // 20-29
    -149, -141, -133, -125, -117, -110, -102,  -95,  -87,  -80,   // 30-39
     -72,  -65,  -57,  -50,  -43,  -36,  -29,  -21,  -14,   -7,   // 40-49
       0,    7,   14,   21,   29,   36,   43,   50,   57,   65,   // 50-59
      72,   80,   87,   95,  102,  110,  117,  125,  133,  141,   // 60-69
     149,  158,  166,  175,  184,  193,  202,  211,  220,  230,   // 70-79
     240,  251,  262,  273,  284,  296,  309,  322,  336,  351,   // 80-89
     366,  383,  401,  422,  444,  470,  501,  538,  589,  677,   // 90-99
     874,                                                         // 100
};
// clang-format on

// The draw's generator: numbers 0..32767, seeded from the clock by choose_book_move.
static uint32_t book_random_state = 1;
static int book_random() {
    book_random_state = book_random_state * 214013u + 2531011u;
    return int((book_random_state >> 16) & 0x7FFF);
}

int open_book_pair(const char* data_path, const char* index_path) {
    if (book_open) close_book();
    std::FILE* data = std::fopen(data_path, "rb");
    if (!data) return 0;
    std::FILE* index = std::fopen(index_path, "rb");
    if (!index) {
        std::fclose(data);
        return 0;
    }
    // The record count from the index length; an index that cannot be measured is no index
    off_t length = -1;
    if (fseeko(index, 0, SEEK_END) == 0) length = ftello(index);
    if (length < 0) {
        std::fclose(data);
        std::fclose(index);
        return 0;
    }
    const off_t count = length / BOOK_INDEX_RECORD_SIZE;
    book_index_count = count > off_t(INT32_MAX) ? uint32_t(INT32_MAX) : uint32_t(count);
    book_data_file = data;
    book_index_file = index;
    book_open = 1;
    return 1;
}

const char* open_book() {
    for (const char* base : BOOK_BASE_NAMES) {
        const std::string name = base;
        if (open_book_pair((name + BOOK_DATA_SUFFIX).c_str(), (name + BOOK_INDEX_SUFFIX).c_str())) return base;
    }
    return nullptr;
}

void close_book() {
    if (book_data_file) std::fclose(book_data_file);
    if (book_index_file) std::fclose(book_index_file);
    book_data_file = book_index_file = nullptr;
    book_index_count = 0;
    book_open = 0;
}

// Reads `size` bytes at byte `offset` of `f`; false on a failed seek or a short read.
static bool read_at(std::FILE* f, int64_t offset, uint8_t* out, size_t size) {
    return fseeko(f, off_t(offset), SEEK_SET) == 0 && std::fread(out, 1, size, f) == size;
}

int book_probe(Position& pos, int from, int to, int slot, int root_side) {
    // The book holds standard games: a Chess960 position, even the standard array, is not
    // looked up (its castling moves are written otherwise, and its openings are its own)
    if (!book_open || slot < 0 || slot >= MAX_BOOK_CANDIDATES || pos.chess960) return 0;

    // 1. Binary search of the index for key_check
    int64_t lo = 0, hi = int64_t(book_index_count) - 1;
    BookIndexRecord found{};
    bool hit = false;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        uint8_t bytes[BOOK_INDEX_RECORD_SIZE];
        if (!read_at(book_index_file, mid * BOOK_INDEX_RECORD_SIZE, bytes, sizeof bytes)) return 0;
        const BookIndexRecord r = decode_index_record(bytes);
        if (pos.key_check > r.key) {
            lo = mid + 1;
        } else if (pos.key_check < r.key) {
            hi = mid - 1;
        } else {
            found = r;
            hit = true;
            break;
        }
    }
    if (!hit) return 0;

    // 2. The data record: present, for this position, with the opponent to move
    if (found.data_record < 0) return 0;
    uint8_t bytes[BOOK_DATA_RECORD_SIZE];
    if (!read_at(book_data_file, int64_t(found.data_record) * BOOK_DATA_RECORD_SIZE, bytes, sizeof bytes)) return 0;
    const BookDataRecord d = decode_data_record(bytes);
    if (d.key != pos.key_check || d.side_to_move != uint16_t(root_side ^ 1)) return 0;

    // 3. Games; the sums run in 64 bits so that big counts neither wrap nor index past the
    // end of score_to_elo
    BookCandidate& c = book_candidates[slot];
    const uint64_t games = uint64_t(d.white_wins) + d.black_wins + d.draws;
    c.games = games > UINT32_MAX ? UINT32_MAX : uint32_t(games);
    if (games == 0) return 0;

    // 4. The percentage for the root side and the ratings seen from it
    const bool white = root_side == WHITE;
    const uint64_t wins = white ? d.white_wins : d.black_wins;
    uint64_t percentage = (d.draws + 2 * wins) * 50 / games;
    if (percentage > 100) percentage = 100;
    c.players_rating = white ? d.white_rating : d.black_rating;
    c.opponents_rating = white ? d.black_rating : d.white_rating;

    // 5. The rest of the slot. A performance below zero (an unrated book and a losing
    // score) is held at 0 rather than wrapping round to the top of the 16-bit range.
    c.move = pack_move(from, to);
    c.white_wins = d.white_wins;
    c.black_wins = d.black_wins;
    c.draws = d.draws;
    const int performance = score_to_elo[percentage] + c.opponents_rating;
    c.performance = uint16_t(performance < 0 ? 0 : performance);
    c.chosen = 0;
    c.weight = 0;
    return 1;
}

void set_book_check_difference(int slot, int difference) {
    if (slot < 0 || slot >= MAX_BOOK_CANDIDATES) return;
    book_candidates[slot].check_difference = int16_t(difference);
}

int weight_book_candidates() {
    const int n = book_candidate_count;

    // 1. Totals: games and the games-weighted average performance
    uint64_t total = 0, performance_sum = 0;
    for (int i = 0; i < n; i++) {
        total += book_candidates[i].games;
        performance_sum += uint64_t(book_candidates[i].performance) * book_candidates[i].games;
    }
    const uint64_t divisor = total ? total : 1;
    const int64_t average = int64_t(performance_sum / divisor);
    const uint64_t threshold = total / 100;

    // 2. The weights
    int64_t W = 0;
    for (int i = 0; i < n; i++) {
        BookCandidate& c = book_candidates[i];
        const int d = c.check_difference;
        if (c.games < threshold) {
            c.weight = 0;
            continue;
        }
        int64_t weight;
        if (d < -55 && c.move == pack_move(10, 26) && good_book_move) {
            weight = 0;  // c2-c4 after a poor check while another move checked well
        } else {
            int64_t base = int64_t(c.performance) - average + (d < 0 ? d : 0) + 100;
            base = base < 0 ? 0 : base > 200 ? 200 : base;
            weight = base * int64_t(c.games) / int64_t(divisor);
        }
        if (d < -20 && good_book_move)
            weight /= 2;
        else if (d > 40 && weight < 80)
            weight += 20;
        else if (d > 20 && weight < 90)
            weight += 10;
        c.weight = int16_t(weight);
        W += weight;
    }

    // 3. Heaviest first; equal weights keep their order
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (book_candidates[j].weight > book_candidates[i].weight) std::swap(book_candidates[i], book_candidates[j]);
    return W > 1 ? int(W) : 1;
}

void draw_book_candidate(int r) {
    const int n = book_candidate_count;
    int running = 0;
    for (int i = 0; i < n; i++) {
        running += book_candidates[i].weight;
        if (running >= r) {
            book_candidates[i].chosen = 1;
            break;
        }
    }
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (book_candidates[j].chosen > book_candidates[i].chosen) std::swap(book_candidates[i], book_candidates[j]);
}

uint16_t choose_book_move() {
    if (book_candidate_count <= 0) return 0;
    book_random_state = uint32_t(std::time(nullptr));
    const int W = weight_book_candidates();
    draw_book_candidate(book_random() % W + 1);
    return book_candidates[0].move;
}

void clear_book_candidates() {
    std::memset(book_candidates, 0, sizeof book_candidates);
    book_candidate_count = 0;
    good_book_move = 0;
}
