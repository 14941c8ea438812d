// SPDX-License-Identifier: GPL-3.0-or-later
// pv.cpp: rebuilds the line that follows a root move by walking the transposition tables:
// the stored move of each position is played in turn while the entries are usable and the
// moves legal. extract_pv fills the main line, extract_line one MultiPV row.
#include <cstdlib>

#include "search.h"


// Walks the tables from the current position (`side` to move), filling entry p onwards of
// the given line. The board is the same afterwards.
static void walk_line(Position& pos, int side, int p, uint16_t* moves, uint16_t* flags, uint32_t* keys) {
    // 1. A usable entry: filled, same position, within the line, score consistent with the root
    const HashEntry e = tt_read(tt_entry(pos, side));
    if (e.depth <= -32 || e.check != pos.key_check || p > 46 ||
        (std::abs(e.score) != std::abs(searcher.root_move_score) && std::abs(e.score) <= MATE_BOUND)) {
        moves[p] = 0;
        return;
    }
    // 2. The stored move
    moves[p] = e.move;
    keys[p] = pos.key_check;

    // 3. The generated moves with its squares (up to four promotions), kept aside because
    // the deeper steps generate into the same list slot
    ordering.hash_move = 0;
    const int8_t saved_ply = pos.ply;
    pos.ply = 2;
    generate_moves(pos, side);
    pos.ply = saved_ply;
    Move candidates[4];
    int count = 0;
    for (int i = pos.ply_first_move[2]; i < pos.ply_first_move[3] && count < 4; i++)
        if (pack_move(pos.move_stack[i].from, pos.move_stack[i].to) == moves[p])
            candidates[count++] = pos.move_stack[i];

    // 4. Play each candidate in list order; a promotion without continuation tries the next
    for (int c = 0; c < count; c++) {
        Move& m = candidates[c];
        flags[p] = uint16_t(m.flags);
        make_move(pos, side, &m);
        if (square_attacked(pos, pos.piece_list[side][0], side ^ 1)) {
            unmake_move(pos, side, &m);
            moves[p] = flags[p] = 0;
            return;
        }
        if (p > 6 && (p & 1)) {
            for (int q = p - 4; q >= 1; q -= 2) {
                if (keys[p] == keys[q]) {
                    moves[p + 1] = flags[p + 1] = 0;
                    unmake_move(pos, side, &m);
                    return;
                }
            }
        }
        walk_line(pos, side ^ 1, p + 1, moves, flags, keys);
        unmake_move(pos, side, &m);
        if (moves[p + 1] != 0 || !(m.flags & MOVE_PROMOTION)) return;
    }

    // 5. No candidate kept: the line ends before this ply
    moves[p] = 0;
}

void extract_pv(Position& pos, int side, int p) { walk_line(pos, side, p, searcher.pv_moves, searcher.pv_flags, searcher.pv_keys); }

void extract_line(Position& pos, int side, int p, int row) {
    MultiPvLine& line = searcher.multipv_lines[row];
    walk_line(pos, side, p, line.moves, line.flags, line.keys);
}
