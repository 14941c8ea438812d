// SPDX-License-Identifier: GPL-3.0-or-later
// strength.h: playing strength below the engine's own (UCI_LimitStrength, UCI_Elo). A level
// becomes a shallower, node-capped search over several MultiPV lines and a noisy choice
// among the best of them, bounded so that the move played is one a weaker player would
// plausibly choose; near the top, a shallower search of one line alone (several lines cost
// the depth that the clock allows there). The noise and its bound follow the position: wider
// where there is much to calculate (many moves, captures and checks, a lost game, a short
// clock), narrower in quiet level positions; and a move that leaves material to a plain
// capture is seldom a candidate. The level table lives in strength.cpp.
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
// "bestmove"). A weakened search runs to the level's depth, node cap and MultiPV lines, and
// with learning off so that no record comes from a weakened search: strength_begin sets the
// search's working values (Searcher::last_iteration, node_cap, lines, lines_exact, learn),
// which think takes afresh from the options and go limits at the start of every search.
void strength_begin();
void strength_note_iteration(const Position& pos, int first, int last);
// Returns the list index of the move to play instead of `result`, with its score set to the
// score of its last completed iteration and its line made the main line (pv_moves).
int strength_choose(Position& pos, int result);
void strength_end();

// What a root position asks of the player: its legal moves, how many of them capture,
// promote or give check, whether the side is in check, and the side's clock.
struct PositionDemand {
    int legal_moves;
    int tactical_moves;
    bool in_check;
    int clock_cs;  // centiseconds left on the side's clock; -1 when no clock runs
};
// The percentage by which a level's noise and loss bound are scaled in a position whose best
// line scores top_score: near 100 in an ordinary middlegame, down to STRENGTH_DIFFICULTY_MIN
// in a quiet level one, up to STRENGTH_DIFFICULTY_MAX in a sharp or lost one on a short clock.
constexpr int STRENGTH_DIFFICULTY_MIN = 50, STRENGTH_DIFFICULTY_MAX = 200;
int position_difficulty(const PositionDemand& d, int top_score);

// The material (centipawns, piece_value) the side to move gains by `m` and keeps after the
// opponent's best reply and its own best answer to it, captures and promotions alone
// counting: a two-ply look at what the move leaves hanging. The position is unchanged after.
int material_after_reply(Position& pos, const Move& m);

// The choice among the lines of one completed iteration, apart from the search: the scores
// of the lines (best first), which of them leave material hanging (may be null), the level,
// the position's difficulty (percent) and a random source; returns the line to play. Shared
// by the root and the tests.
int choose_strength_line(const int* scores, const bool* hangs, int count, const StrengthParams& p, int difficulty,
                         uint32_t (*random)());
// The clock-seeded random source of the choice.
uint32_t strength_random();
