// SPDX-License-Identifier: GPL-3.0-or-later
// perft.cpp: counts the leaves of the legal move tree with the same generator, make,
// attack test and unmake that the search uses, so its counts check all four at once.
#include "board.h"

// Returns the number of legal move sequences of `depth` plies from the position, `side` to
// move. The list goes to the current ply; every leaf move is made and tested. An interrupted
// count returns what it had counted.
// When set, asked every 4096 inner nodes whether to give up (the console's perft polls its
// input so). Once it said yes, every further call returns 0 and the count ends early.
bool (*perft_interrupt)() = nullptr;
uint8_t perft_interrupted = 0;
static uint32_t perft_calls;

uint64_t perft(Position& pos, int side, int depth) {
    if (depth <= 0) return 1;
    if (perft_interrupt && (++perft_calls & 4095) == 0 && !perft_interrupted && perft_interrupt())
        perft_interrupted = 1;
    if (perft_interrupted) return 0;
    generate_moves(pos, side);
    const int first = pos.ply_first_move[pos.ply], last = pos.ply_first_move[pos.ply + 1];
    uint64_t total = 0;
    pos.ply++;
    for (int i = first; i < last; i++) {
        const Move* m = &pos.move_stack[i];
        make_move(pos, side, m);
        if (!square_attacked(pos, pos.piece_list[side][0], side ^ 1))
            total += depth == 1 ? 1 : perft(pos, side ^ 1, depth - 1);
        unmake_move(pos, side, m);
    }
    pos.ply--;
    return total;
}
