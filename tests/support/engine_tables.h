// SPDX-License-Identifier: GPL-3.0-or-later
// engine_tables.h: sets up the engine's tables for unit tests the way the first "isready"
// does, once per test binary, and helpers to load positions.
#pragma once

#include <string>

struct Position;

// Runs the engine initialisation once (tables, keys, rays) and then new_game.
void init_engine_tables(Position& pos);
// Sets up a FEN (six fields or fewer) as "position fen" does; returns load_fen's result.
int set_position(Position& pos, const std::string& fen);
