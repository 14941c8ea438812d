// SPDX-License-Identifier: GPL-3.0-or-later
#include "search_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "board/board.h"
#include "engine_tables.h"
#include "eval/eval.h"
#include "search/search.h"
#include "shell/shell.h"

// Prepares the engine's global search state for a test, runs a search and puts the settings back
// afterwards. start_search_test loads the position first and then resets the tables and counters
// around it; think_to_depth sets only the limits and captures the printed output, so tables filled
// by an earlier search stay in use. Both change globals, so a SearchSettingsGuard should be
// created before them and outlive them.
int start_search_test(Position& pos, const std::string& fen) {
    const int loaded = set_position(pos, fen);
    EXPECT_EQ(loaded, 1) << fen << ": " << (fen_error ? fen_error : "");
    tt_clear();
    clear_score_table();
    clear_pawn_hash();
    tt_set_search_age(1);

    for (int p = 0; p < PLY_TABLE_SIZE; p++) {
        // 0xFF lies outside the squares 0 to 63; a zero here would name a1.
        recapture_square[p] = 0xFF;
        ply_flags[p] = 0, extension_count[p] = 0, null_count[p] = 0, check_count[p] = 0;
        recapture_extended[p] = 0, ply_material[p] = 0, root_move_bonus[p] = 0;
    }
    std::memset(pv_moves, 0, sizeof pv_moves);
    std::memset(pv_flags, 0, sizeof pv_flags);
    std::memset(pv_keys, 0, sizeof pv_keys);
    reset_killers_and_history();
    pos.last_to_square = NO_SQUARE;

    stop_search = stop_requested = stop_received = pondering = 0;
    input_blocked = 1;
    next_poll = 0xFFFFFFFFu;
    node_limit = 0;
    go_mode = GO_DEPTH, timed_search = 0;
    pos.nodes = 0, seldepth = 0;
    iteration_depth = 0;
    max_ply = MAX_PLY;
    extension_limit = 6;
    first_root_move = 0;
    // Read after the FEN is loaded, since the side to move comes from it.
    engine_color = pos.side_to_move;
    pos.ply = 1;
    std::memset(pos.ply_first_move, 0, sizeof pos.ply_first_move);
    prepare_evaluation(pos);
    return loaded;
}

// The initialiser list copies the current values before the body overwrites them. max_depth,
// strength_elo and input_blocked are saved but left unchanged here, because a test or
// think_to_depth may set them later.
SearchSettingsGuard::SearchSettingsGuard()
    : engine_flags_(engine_flags),
      nullmove_r_(nullmove_r),
      forward_pruning_(forward_pruning),
      style_solid_(style_solid),
      style_risky_(style_risky),
      input_blocked_(input_blocked),
      limit_strength_(limit_strength),
      extensions_(extensions),
      max_depth_(max_depth),
      contempt_(contempt),
      multipv_count_(multipv_count),
      multipv_exact_(multipv_exact),
      strength_elo_(strength_elo) {
    engine_flags = 0, nullmove_r = 0, forward_pruning = 0, style_solid = 0, style_risky = 0;
    extensions = 0, contempt = 0, multipv_count = 1, multipv_exact = 1, limit_strength = 0;
}

SearchSettingsGuard::~SearchSettingsGuard() {
    engine_flags = engine_flags_, nullmove_r = nullmove_r_, forward_pruning = forward_pruning_;
    style_solid = style_solid_, style_risky = style_risky_, input_blocked = input_blocked_;
    extensions = extensions_, max_depth = max_depth_, contempt = contempt_;
    multipv_count = multipv_count_, multipv_exact = multipv_exact_;
    limit_strength = limit_strength_, strength_elo = strength_elo_;
    // These were not saved, so they get fixed values whatever they held before the guard.
    go_mode = GO_CLOCK, timed_search = 1, iteration_depth = 0;
    // A finished search leaves stop_search set; the next test starts with nothing pending
    stop_search = stop_requested = stop_received = pondering = fail_low_pending = 0;
    node_limit = 0, next_poll = 0;
}

std::string think_to_depth(Position& pos, int depth) {
    go_mode = GO_DEPTH, timed_search = 0, node_limit = 0, pondering = 0;
    // The limit is two above the requested depth, so 6 gives 8. The sum has to fit in int8_t,
    // which allows depths up to 125.
    max_depth = int8_t(depth + 2);
    iteration_depth = 0;
    input_blocked = 1;
    pos.ply = 1;
    // Capturing starts just before think and must be ended before another capture can begin, as
    // GoogleTest allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    think(pos, pos.side_to_move);
    return testing::internal::GetCapturedStdout();
}
