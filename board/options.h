// SPDX-License-Identifier: GPL-3.0-or-later
// options.h: the option values that the board, the evaluation, the search and the book
// read. The command loop writes them ("setoption", start-up defaults); they live here, below
// every reader, so that no lower layer has to look up into the shell. options.cpp holds
// them with their start values.
#pragma once

#include <cstdint>

constexpr uint16_t KNOWLEDGE_NONE_FLAG = 0x01;      // engine_flags: Knowledge none
constexpr uint16_t COMBINATION_SEARCH_FLAG = 0x40;  // engine_flags: Combination_Search on

// The UCI_Elo scale: the lowest level, the engine's own strength (the top, where nothing is
// weakened) and the level a GUI starts from. search/strength.cpp maps a level to the search.
constexpr int STRENGTH_ELO_MIN = 1000;
constexpr int STRENGTH_ELO_MAX = 2020;
constexpr int STRENGTH_ELO_DEFAULT = 1450;

extern uint8_t learn_enabled;    // Learn
extern uint8_t book_enabled;     // Use_Engine_Book (only while the book files are open)
extern uint16_t engine_flags;    // Combination_Search, Knowledge
extern uint8_t nullmove_r;       // Nullmove_(R): 0 automatic, 2..6 fixed
extern uint8_t forward_pruning;  // Forward_Pruning: 0 normal, 1 more, 2 max
extern int8_t extensions;        // Extensions
extern int16_t contempt;         // Contempt, centipawns
extern uint8_t style_solid;      // Style solid
extern uint8_t style_risky;      // Style risky
extern int32_t multipv_count;    // MultiPV, 1..64
extern int32_t multipv_exact;    // MultiPV_Search: 1 exact, 0 fast
extern uint8_t limit_strength;   // UCI_LimitStrength
extern int32_t strength_elo;     // UCI_Elo, STRENGTH_ELO_MIN..STRENGTH_ELO_MAX
extern uint8_t chess960_mode;    // UCI_Chess960: positions set up from now on are Chess960
extern int32_t move_overhead;    // Move Overhead: milliseconds kept back from every move on a clock
extern uint8_t show_wdl;         // UCI_ShowWDL: info lines carry win/draw/loss figures
// Search_Mode: how the tree below the root is searched
enum SearchMode : uint8_t { SEARCH_CLASSIC = 0, SEARCH_MODERN = 1 };
extern uint8_t search_mode;
