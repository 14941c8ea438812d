// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine_tables.h"

#include <cstdlib>

#include "board/board.h"
#include "shell/shell.h"

// Both functions leave the position at ply 1 with its move list starting at index 0, even when
// load_fen returns 0 and a new game replaces the refused FEN. The engine initialisation runs on
// the first call only, and its failure aborts the test binary.
void init_engine_tables(Position& pos) {
    static bool done = false;
    if (!done) {
        if (initialise_engine() != 0) std::abort();
        engine_initialised = 1;
        done = true;
    }
    set_up_new_game(pos);
    pos.ply = 1;
    pos.ply_first_move[1] = 0;
}

int set_position(Position& pos, const std::string& fen) {
    init_engine_tables(pos);
    int r = load_fen(pos, ("setboard " + fen).c_str());
    if (!r) set_up_new_game(pos);
    pos.ply = 1;
    pos.ply_first_move[1] = 0;
    return r;
}
