// SPDX-License-Identifier: GPL-3.0-or-later
// syzygy.h: the Syzygy endgame tables, read through the Fathom library. Owns the four
// Syzygy options, the root ranking that keeps only the moves holding the tables' result,
// the win/draw/loss probe inside the search and the tbhits counter. Every Fathom call, and
// every read of the board for one, is in syzygy.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../board/board.h"
#include "search.h"

// ---------------------------------------------------------------------------------------
// Tablebase scores
// ---------------------------------------------------------------------------------------

// A position the tables prove won, met at ply p, scores TABLEBASE_WIN - p (8852 to 8899 for
// plies 1 to 48); a lost one -(TABLEBASE_WIN - p). The band lies below every mate score
// (beyond +-9000) and above every evaluation, which is held within +-EVAL_LIMIT (material
// alone would reach 11320 with nine queens). The transposition
// tables keep these scores as they are (no ply adjustment): a stored value stays in the band.
// (Fathom's own TB_WIN is a result code, not a score.)
constexpr int TABLEBASE_WIN = 8900;
constexpr int TABLEBASE_WIN_BOUND = TABLEBASE_WIN - MAX_PLY;  // 8852: from here up, a tablebase win
// An evaluation, and a futility bound made from one (its margins stay below 200), lies
// below the band.
static_assert(EVAL_LIMIT + 200 < TABLEBASE_WIN_BOUND, "evaluations must stay below the tablebase scores");
inline bool is_tablebase_score(int s) {
    const int a = s < 0 ? -s : s;
    return a >= TABLEBASE_WIN_BOUND && a <= TABLEBASE_WIN;
}

// ---------------------------------------------------------------------------------------
// Options and counters
// ---------------------------------------------------------------------------------------

constexpr int SYZYGY_MAX_MEN = 7;
extern int syzygy_probe_depth;     // SyzygyProbeDepth, 1..100: least depth of a search probe
extern uint8_t syzygy_50_move_rule; // Syzygy50MoveRule: a win beyond the fifty-move rule is a draw
extern int syzygy_probe_limit;     // SyzygyProbeLimit, 0..7: most men probed
// Most men a probe may hold: the smaller of the limit and the largest table found; 0 while
// no tables are open, so that the search's test costs one comparison.

// Opens the tables of SyzygyPath (folders separated by ':'; "" or "<empty>": none) in place
// of those open before. Returns the lines worth telling the interface (without "info
// string"): folders that do not exist, files that are not tables, what was found.
std::vector<std::string> syzygy_set_path(const std::string& path);
void syzygy_set_probe_limit(int men);
// A helper thread of the search: its own stack for the handler that guards table reads (made
// at its first search), freed as the thread ends.
void syzygy_prepare_thread();
void syzygy_release_thread();
// The largest table found (men), 0 when none is open.
int syzygy_largest();

// Root: when the tables cover the root position of `side`, moves the root moves of
// move_stack[first..last] that keep the best result the tables give to the front and
// returns how many they are; 0 (list untouched) when the tables do not answer. Starts the
// search's tbhits count and sets syzygy_root_result.
int syzygy_rank_root(Position& pos, int side, int first, int last);
// The tables' verdict on the root of the running (or last) search, for the side to move:
// with Syzygy50MoveRule on, a win or loss the fifty-move rule turns into a draw (a cursed win,
// a blessed loss) is a draw; off, it counts as the win or loss. TABLE_RESULT_NONE when the
// tables did not answer for the root.
constexpr int TABLE_RESULT_NONE = -2;
constexpr int TABLE_RESULT_LOSS = -1;
constexpr int TABLE_RESULT_DRAW = 0;
constexpr int TABLE_RESULT_WIN = 1;
extern int syzygy_root_result;

// Search: whether a node of this depth may probe: tables open, depth enough, and the
// fifty-move counter just reset by a capture or pawn move (the win/draw/loss tables know
// nothing of the counter). A null move resets it too, but the position after it is not one
// of the game's: probed, it would give every null-move search the tables' result.
inline bool syzygy_probe_wanted(const Position& pos, int depth, int after_null) {
    return searcher.tb_search_men != 0 && depth >= syzygy_probe_depth && pos.game_ply == pos.last_irreversible_ply &&
           !after_null;
}
// Probes the win/draw/loss tables for `side` to move. When they answer, stores the result
// in the transposition table as a bound (a win a lower bound, a loss an upper bound, a draw
// exact), sets `score` to it and returns true: the node ends with the tables' score.
bool syzygy_probe_search(Position& pos, int side, int depth, int& score);
