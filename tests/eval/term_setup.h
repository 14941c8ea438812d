// SPDX-License-Identifier: GPL-3.0-or-later
// term_setup.h: puts the evaluation tables into the state the piece terms find them in
// during a full evaluation, for tests that call one term at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "eval/eval.h"
#include "support/engine_tables.h"

// Empties both attack maps.
inline void clear_attack_maps() {
    std::memset(ev.attack_count, 0, sizeof ev.attack_count);
    std::memset(ev.attack_bb, 0, sizeof ev.attack_bb);
}

// Gives `color` the attack word `word` on sq: its count and exactly its kinds of attacker.
inline void set_attack_word(int color, int sq, uint16_t word) {
    ev.attack_count[color][sq] = uint8_t(word & ATTACK_COUNT);
    const uint64_t bit = uint64_t(1) << sq;
    for (int t = KNIGHT; t <= KING; t++) {
        if (word & attack_kind[t])
            ev.attack_bb[color][t] |= bit;
        else
            ev.attack_bb[color][t] &= ~bit;
    }
}

// Sets up the FEN and runs what the evaluation does before its piece loop: type counts and
// phase, cleared accumulators, the attack maps (kings, side to move, opponent), the per-
// evaluation piece flags, the pawn-file words and the dark-square pawn counts.
inline void prepare_piece_terms(Position& pos, const char* fen) {
    ASSERT_NE(set_position(pos, fen), 0) << fen << ": " << (fen_error ? fen_error : "");
    prepare_evaluation(pos);
    ev.eval_side = pos.side_to_move;
    for (int c = 0; c < 2; c++) {
        ev.mobility_count[c] = ev.threat_score[c] = ev.space_score[c] = ev.king_tropism[c] = 0;
        ev.hanging_pieces[c] = 0;
        ev.dark_square_pawns[c] = 0;
        for (int i = 1; i <= pos.pawn_count[c]; i++) ev.dark_square_pawns[c] += square_color[pos.pawn_list[c][i]];
    }
    build_king_maps(pos);
    build_piece_map(pos, pos.side_to_move);
    build_piece_map(pos, pos.side_to_move ^ 1);
    reset_piece_flags();
    evaluate_pawns(pos);
}
