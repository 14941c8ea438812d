// SPDX-License-Identifier: GPL-3.0-or-later
// fen_setup.cpp: one FEN through the set-up, then what a user does with a position: the
// board display, the evaluation, perft 2 and one legal move, made and taken back. A FEN
// the engine accepted must come back from its own FEN output unchanged.
#include <cstring>
#include <string>

#include "board/board.h"
#include "fuzz_support.h"
#include "search/search.h"
#include "shell/shell.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepare_engine_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fen(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    new_game();
    if (!load_fen(("setboard " + fen).c_str())) {
        if (!fen_error || !*fen_error) fuzz::fail("a refused FEN without a reason");
        return 0;
    }

    // The FEN the engine writes reads back as the same position
    char written[128];
    position_to_fen(written, sizeof written);
    const uint32_t check = key_check, index = key_index;
    new_game();
    if (!load_fen((std::string("setboard ") + written).c_str()))
        fuzz::fail(std::string("its own FEN refused: ") + written + " (" + fen_error + ")");
    char again[128];
    position_to_fen(again, sizeof again);
    if (std::strcmp(written, again) != 0 || key_check != check || key_index != index)
        fuzz::fail(std::string("FEN round trip changed ") + written + " into " + again);

    command_d();
    command_eval();
    command_perft(2);
    if (key_check != check || key_index != index) fuzz::fail("perft left a different position");

    // The first legal move through the move input, then taken back by a fresh set-up
    ply = 1;
    ply_first_move[1] = 0;
    generate_moves(side_to_move);
    for (int i = ply_first_move[1]; i < ply_first_move[2]; i++) {
        const Move m = move_stack[i];
        move_to_text(m.from, m.to, m.flags);
        char text[8];
        std::strncpy(text, move_text[0], sizeof text - 1);
        text[sizeof text - 1] = '\0';
        ply = 1;
        if (apply_move_text(text)) {
            side_to_move ^= 1;
            char after[128];
            position_to_fen(after, sizeof after);
            new_game();
            if (!load_fen((std::string("setboard ") + after).c_str()))
                fuzz::fail(std::string("the FEN after ") + text + " refused: " + after + " (" + fen_error + ")");
            break;
        }
        ply = 1;
        ply_first_move[1] = 0;
        generate_moves(side_to_move);
    }
    return 0;
}
