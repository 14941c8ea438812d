// SPDX-License-Identifier: GPL-3.0-or-later
// search_state.h: puts the search and evaluation tables into the state a search starts
// from, for unit tests that call evaluate, quiesce, search or think directly, and keeps the
// options a test changes from leaking into the next test.
#pragma once

#include <cstdint>
#include <string>

struct Position;

// Sets up the FEN (the start position when it is refused, with a test failure), empties the
// transposition tables, the evaluation cache and the pawn hash, and resets the per-ply
// tables, killers, history and counters as think does at its start. ply is 1, the engine
// plays the side to move, the root bonus is 0, no iteration runs and the poll reads no
// input. Returns load_fen's result.
int start_search_test(Position& pos, const std::string& fen);

// Saves every option and search limit a test may change and sets the options to their
// defaults; the destructor puts the saved values back and clears the stop flags and node
// counters a search leaves behind.
class SearchSettingsGuard {
public:
    SearchSettingsGuard();
    ~SearchSettingsGuard();
    SearchSettingsGuard(const SearchSettingsGuard&) = delete;
    SearchSettingsGuard& operator=(const SearchSettingsGuard&) = delete;

private:
    uint16_t engine_flags_;
    uint8_t nullmove_r_, forward_pruning_, style_solid_, style_risky_, input_blocked_, limit_strength_, show_wdl_, search_mode_;
    int8_t extensions_, max_depth_;
    int16_t contempt_;
    int32_t multipv_count_, multipv_exact_, strength_elo_;
};

// Runs think for the side to move with "go depth N" limits and returns what it printed.
std::string think_to_depth(Position& pos, int depth);
