// SPDX-License-Identifier: GPL-3.0-or-later
#include "search_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "board/board.h"
#include "engine_tables.h"
#include "eval/eval.h"
#include "search/search.h"
#include "shell/shell.h"

// Brings the globals that the search and evaluation share to a known state, then runs searches on
// them from unit tests. The state lives in searcher, ev, the option globals and the Position, so
// whatever one test leaves there is seen by the next. A test holds a SearchSettingsGuard for its
// whole scope, calls start_search_test to load a position, and may then call think_to_depth, which
// sets limits but clears no tables itself.
int start_search_test(Position& pos, const std::string& fen) {
    const int loaded = set_position(pos, fen);
    // A refused FEN is recorded without ending the test, so the resets below still run and the
    // caller gets the result.
    EXPECT_EQ(loaded, 1) << fen << ": " << (fen_error ? fen_error : "");
    tt_clear();
    clear_score_table();
    clear_pawn_hash();
    tt_set_search_age(1);

    for (int p = 0; p < PLY_TABLE_SIZE; p++) {
        // Squares count from 0 for a1, so 0 would name a real square; 0xFF lies outside 0 to 63.
        searcher.recapture_square[p] = 0xFF;
        searcher.ply_flags[p] = 0, searcher.extension_count[p] = 0, searcher.null_count[p] = 0, searcher.check_count[p] = 0;
        searcher.recapture_extended[p] = 0, ev.ply_material[p] = 0, ev.root_move_bonus[p] = 0;
    }
    std::memset(searcher.pv_moves, 0, sizeof searcher.pv_moves);
    std::memset(searcher.pv_flags, 0, sizeof searcher.pv_flags);
    std::memset(searcher.pv_keys, 0, sizeof searcher.pv_keys);
    clear_multipv_rows();
    reset_killers_and_history();
    pos.last_to_square = NO_SQUARE;

    searcher.stop_search = searcher.stop_requested = searcher.stop_received = searcher.pondering = 0;
    searcher.input_blocked = 1;
    searcher.next_poll = 0xFFFFFFFFu;
    searcher.node_limit = searcher.node_cap = 0;
    searcher.go_mode = GO_DEPTH, searcher.timed_search = 0;
    pos.nodes = 0, searcher.seldepth = 0;
    ev.iteration_depth = 0;
    searcher.max_ply = MAX_PLY;
    searcher.extension_limit = 6;
    searcher.first_root_move = 0;
    // Read from the loaded position, so this has to come after set_position.
    ev.engine_color = pos.side_to_move;
    pos.ply = 1;
    std::memset(pos.ply_first_move, 0, sizeof pos.ply_first_move);
    prepare_evaluation(pos);
    return loaded;
}

SearchSettingsGuard::SearchSettingsGuard()
    : engine_flags_(engine_flags),
      nullmove_r_(nullmove_r),
      forward_pruning_(forward_pruning),
      style_solid_(style_solid),
      style_risky_(style_risky),
      input_blocked_(searcher.input_blocked),
      limit_strength_(limit_strength),
      show_wdl_(show_wdl),
      search_mode_(search_mode),
      extensions_(extensions),
      max_depth_(searcher.max_depth),
      contempt_(contempt),
      multipv_count_(multipv_count),
      multipv_exact_(multipv_exact),
      strength_elo_(strength_elo) {
    // The initialisers have already copied the old values. The saved input_blocked, max_depth and
    // strength_elo are not changed here.
    engine_flags = 0, nullmove_r = 0, forward_pruning = 0, style_solid = 0, style_risky = 0;
    extensions = 0, contempt = 0, multipv_count = 1, multipv_exact = 1, limit_strength = 0, show_wdl = 0;
    search_mode = SEARCH_CLASSIC;
}

SearchSettingsGuard::~SearchSettingsGuard() {
    engine_flags = engine_flags_, nullmove_r = nullmove_r_, forward_pruning = forward_pruning_;
    style_solid = style_solid_, style_risky = style_risky_, searcher.input_blocked = input_blocked_;
    extensions = extensions_, searcher.max_depth = max_depth_, contempt = contempt_;
    multipv_count = multipv_count_, multipv_exact = multipv_exact_;
    limit_strength = limit_strength_, strength_elo = strength_elo_, show_wdl = show_wdl_, search_mode = search_mode_;
    // These have no saved copy, so they get fixed values whatever they held before the guard.
    searcher.go_mode = GO_CLOCK, searcher.timed_search = 1, ev.iteration_depth = 0;
    // A finished search leaves stop_search set; the next test starts with nothing pending
    searcher.stop_search = searcher.stop_requested = searcher.stop_received = searcher.pondering = searcher.fail_low_pending = 0;
    searcher.node_limit = searcher.node_cap = 0, searcher.next_poll = 0;
}

std::string think_to_depth(Position& pos, int depth) {
    searcher.go_mode = GO_DEPTH, searcher.timed_search = 0, searcher.node_limit = 0, searcher.pondering = 0;
    // The sum must fit in int8_t: depth 10 stores 12, and 125 is the largest depth that fits. The
    // value stays until a guard restores it.
    searcher.max_depth = int8_t(depth + 2);
    ev.iteration_depth = 0;
    searcher.input_blocked = 1;
    pos.ply = 1;
    // GoogleTest allows one stdout capture at a time, so the caller must not have one open.
    testing::internal::CaptureStdout();
    think(pos, pos.side_to_move);
    return testing::internal::GetCapturedStdout();
}
