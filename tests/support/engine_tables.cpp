// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine_tables.h"

#include <cstdlib>

#include "board/board.h"
#include "shell/shell.h"

void init_engine_tables() {
    static bool done = false;
    if (!done) {
        if (initialise_engine() != 0) std::abort();
        engine_initialised = 1;
        done = true;
    }
    set_up_new_game();
    ply = 1;
    ply_first_move[1] = 0;
}

int set_position(const std::string& fen) {
    init_engine_tables();
    int r = load_fen(("setboard " + fen).c_str());
    if (!r) set_up_new_game();
    ply = 1;
    ply_first_move[1] = 0;
    return r;
}
