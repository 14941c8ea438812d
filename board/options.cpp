// SPDX-License-Identifier: GPL-3.0-or-later
// options.cpp: the option values read below the shell, with their start values (the
// command loop sets them again at start-up and on "setoption").
#include "options.h"

uint8_t learn_enabled = 0;
uint8_t book_enabled = 0;
uint16_t engine_flags = 0;
uint8_t nullmove_r = 0;
uint8_t forward_pruning = 0;
int8_t extensions = 0;
int16_t contempt = 0;
uint8_t style_solid = 0;
uint8_t style_risky = 0;
int32_t multipv_count = 1;
int32_t multipv_exact = 1;
uint8_t limit_strength = 0;
int32_t strength_elo = STRENGTH_ELO_DEFAULT;
uint8_t chess960_mode = 0;
int32_t move_overhead = 0;
uint8_t search_mode = SEARCH_CLASSIC;
uint8_t show_wdl = 0;
