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
    Position& pos = fuzz::position();
    const std::string fen(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    new_game(pos);
    if (!load_fen(pos, ("setboard " + fen).c_str())) {
        if (!fen_error || !*fen_error) fuzz::fail("a refused FEN without a reason");
        return 0;
    }

    // The FEN the engine writes reads back as the same position
    char written[128];
    position_to_fen(pos, written, sizeof written);
    const uint32_t check = pos.key_check, index = pos.key_index;
    new_game(pos);
    if (!load_fen(pos, (std::string("setboard ") + written).c_str()))
        fuzz::fail(std::string("its own FEN refused: ") + written + " (" + fen_error + ")");
    char again[128];
    position_to_fen(pos, again, sizeof again);
    if (std::strcmp(written, again) != 0 || pos.key_check != check || pos.key_index != index)
        fuzz::fail(std::string("FEN round trip changed ") + written + " into " + again);

    command_d(pos);
    command_eval(pos);
    command_perft(pos, 2);
    if (pos.key_check != check || pos.key_index != index) fuzz::fail("perft left a different position");

    // The first legal move through the move input, then taken back by a fresh set-up
    pos.ply = 1;
    pos.ply_first_move[1] = 0;
    generate_moves(pos, pos.side_to_move);
    for (int i = pos.ply_first_move[1]; i < pos.ply_first_move[2]; i++) {
        const Move m = pos.move_stack[i];
        move_to_text(pos, m.from, m.to, m.flags);
        char text[8];
        std::strncpy(text, move_text[0], sizeof text - 1);
        text[sizeof text - 1] = '\0';
        pos.ply = 1;
        if (apply_move_text(pos, text)) {
            pos.side_to_move ^= 1;
            char after[128];
            position_to_fen(pos, after, sizeof after);
            new_game(pos);
            if (!load_fen(pos, (std::string("setboard ") + after).c_str()))
                fuzz::fail(std::string("the FEN after ") + text + " refused: " + after + " (" + fen_error + ")");
            break;
        }
        pos.ply = 1;
        pos.ply_first_move[1] = 0;
        generate_moves(pos, pos.side_to_move);
    }
    return 0;
}
