// SPDX-License-Identifier: GPL-3.0-or-later
// strength.h: playing strength below the engine's own (UCI_LimitStrength, UCI_Elo). A level
// becomes a shallower, node-capped search over several MultiPV lines and a noisy choice
// among the best of them, bounded so that the move played is one a weaker player would
// plausibly choose; near the top, a shallower search of one line alone (several lines cost
// the depth that the clock allows there). The level table lives in strength.cpp.
#pragma once

#include <cstdint>

#include "../board/board.h"
#include "../board/options.h"

// What one level does to a search.
struct StrengthParams {
    int8_t last_iteration;  // deepest iteration (the info lines show it + 2)
    uint32_t node_cap;      // nodes per search; 0 none
    int lines;              // MultiPV lines searched to choose from; 1: the best move only
    int noise;              // centipawns: each line's score gets 0..noise-1 added
    int max_loss;           // centipawns: no move scored further below the best is chosen
};

// The parameters of a level (clamped to the scale).
StrengthParams strength_params(int elo);
// True when the options ask for less than the engine's own strength.
bool strength_weakened();

// Hooks of the root driver, in the order of one search:
// strength_begin (limits set) .. strength_note_iteration (after each iteration that ran to
// its end) .. strength_choose (the move to play, before the finish) .. strength_end (after
// "bestmove"). While a weakened search runs, the depth, the node limit and MultiPV are the
// level's, and learning is off so that no record comes from a weakened search; the user's
// values return at strength_end.
void strength_begin();
void strength_note_iteration(const Position& pos, int first, int last);
// Returns the list index of the move to play instead of `result`, with its score set to the
// score of its last completed iteration and its line made the main line (pv_moves).
int strength_choose(Position& pos, int result);
void strength_end();

// The choice among the lines of one completed iteration, apart from the search: the scores
// of the lines (best first), the level and a random source; returns the line to play. Shared
// by the root and the tests.
int choose_strength_line(const int* scores, int count, const StrengthParams& p, uint32_t (*random)());
// The clock-seeded random source of the choice.
uint32_t strength_random();
