// term_setup.h: puts the evaluation tables into the state the piece terms find them in
// during a full evaluation, for tests that call one term at a time.
#pragma once

#include <gtest/gtest.h>

#include "eval/eval.h"
#include "support/engine_tables.h"

// Sets up the FEN and runs what the evaluation does before its piece loop: type counts and
// phase, cleared accumulators, the attack maps (kings, side to move, opponent), the per-
// evaluation piece flags, the pawn-file words and the dark-square pawn counts.
inline void prepare_piece_terms(const char* fen) {
    ASSERT_NE(set_position(fen), 0) << fen << ": " << (fen_error ? fen_error : "");
    prepare_evaluation();
    eval_side = side_to_move;
    for (int c = 0; c < 2; c++) {
        mobility_count[c] = threat_score[c] = space_score[c] = king_tropism[c] = 0;
        hanging_pieces[c] = 0;
        dark_square_pawns[c] = 0;
        for (int i = 1; i <= pawn_count[c]; i++) dark_square_pawns[c] += square_color[pawn_list[c][i]];
    }
    build_king_maps();
    build_piece_map(side_to_move);
    build_piece_map(side_to_move ^ 1);
    reset_piece_flags();
    evaluate_pawns();
}
