// SPDX-License-Identifier: GPL-3.0-or-later
// book_probe.cpp: a fuzzed book pair (index, then data) probed for every legal move along a
// few opening lines, each set of candidates weighted and one drawn. The drawn move must be
// one of the candidates, and so one of the legal moves probed.
//
// Input: a 4-byte little-endian length of the index file, the index bytes, the data bytes
// (a length past the end gives the whole rest to the index).
#include <cstring>
#include <string>

#include "board/board.h"
#include "book/book.h"
#include "book/book_format.h"
#include "fuzz_support.h"
#include "shell/shell.h"

// The opening lines walked from the start position, move by move.
static const char* const LINES[] = {
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6",
    "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6",
    "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4",
};

// Probes each legal move of the side to move, weights the candidates and draws one.
static void probe_position(Position& pos, uint32_t seed) {
    const int side = pos.side_to_move;
    clear_book_candidates();
    pos.ply = 1;
    pos.ply_first_move[1] = 0;
    generate_moves(pos, side);
    for (int i = pos.ply_first_move[1]; i < pos.ply_first_move[2]; i++) {
        const Move m = pos.move_stack[i];
        make_move(pos, side, &m);
        if (!square_attacked(pos, pos.piece_list[side][0], side ^ 1) &&
            book_probe(pos, m.from, m.to, book_candidate_count, side)) {
            // Validation scores from -80 to +70, as the root's check search gives them
            const int difference = int((seed >> (book_candidate_count % 16)) % 151) - 80;
            set_book_check_difference(book_candidate_count, difference);
            if (difference >= -20) good_book_move = 1;
            book_candidate_count++;
        }
        unmake_move(pos, side, &m);
    }
    const int candidates = book_candidate_count;
    uint16_t probed[MAX_BOOK_CANDIDATES];
    for (int i = 0; i < candidates; i++) probed[i] = book_candidates[i].move;
    const uint16_t chosen = choose_book_move();
    if (candidates == 0) {
        if (chosen != 0) fuzz::fail("a book move drawn from no candidates");
        return;
    }
    bool known = false;
    for (int i = 0; i < candidates; i++) known = known || probed[i] == chosen;
    if (!known) fuzz::fail("the drawn book move is none of the candidates");
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepare_engine_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Position& pos = fuzz::position();
    if (size < 4) return 0;
    const uint32_t declared = read_le32(data);
    const size_t rest = size - 4;
    const size_t index_size = declared < rest ? declared : rest;
    fuzz::write_file("fuzz.ind", data + 4, index_size);
    fuzz::write_file("fuzz.dat", data + 4 + index_size, rest - index_size);
    if (!open_book_pair("fuzz.dat", "fuzz.ind")) fuzz::fail("the pair did not open");
    if (book_index_count != index_size / BOOK_INDEX_RECORD_SIZE) fuzz::fail("index records miscounted");

    uint32_t seed = 0;
    for (size_t i = 0; i < size; i++) seed = seed * 31 + data[i];
    for (const char* line : LINES) {
        new_game(pos);
        probe_position(pos, seed);
        std::string moves = line;
        size_t start = 0;
        while (start < moves.size()) {
            const size_t end = moves.find(' ', start);
            const std::string move = moves.substr(start, end == std::string::npos ? std::string::npos : end - start);
            pos.ply = 1;
            if (!apply_move_text(pos, move.c_str())) fuzz::fail("an opening line move refused: " + move);
            pos.side_to_move ^= 1;
            probe_position(pos, seed);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    close_book();
    return 0;
}
