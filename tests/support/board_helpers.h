// SPDX-License-Identifier: GPL-3.0-or-later
// board_helpers.h: small helpers the board tests share: the move lists of the current ply as
// vectors, finding a generated move by its coordinate text, a snapshot of every table a make
// and its unmake must restore, and a seeded random player for walking through games.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "board/board.h"

// Sanitizer builds run about ten times slower; the longest counts are left to plain builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif
#else
constexpr bool SANITIZED_BUILD = false;
#endif

// The square of a name ("e4" gives 28) and the name of a square.
int square_of(const char* name);
std::string square_name(int sq);
// The coordinate text of a move (e2e4, e7e8q, e1g1).
std::string move_string(Position& pos, const Move& m);
// The order in which the move generators walk a man's targets, written out from the steps
// of board.h: ray by ray, each ray nearest square first. A knight's jumps and a king's steps
// are rays of one square; the rook walks the queen's first four directions, the bishop her
// last four. A pawn of `side` has its pushes (two from its start rank) and its captures,
// toward the a-file first.
std::vector<std::vector<int>> piece_rays(int piece, int from);
// The squares from `from` (excluded) in one step's direction to the edge; one for a leaper.
std::vector<int> ray_squares(int from, Step step, bool leaper);
std::vector<int> pawn_pushes(int side, int from);
std::vector<int> pawn_captures(int side, int from);
// Generates the pseudo-legal moves of `side` at the current ply and returns a copy.
std::vector<Move> pseudo_legal_moves(Position& pos, int side);
// Makes the move for `side`, tells whether the mover's king is safe, and takes it back.
bool is_legal(Position& pos, int side, const Move& m);
// The pseudo-legal moves of `side` that do not leave its king attacked, in generation order.
std::vector<Move> legal_moves(Position& pos, int side);
// Finds the generated move of `side` with the given coordinate text; false when none.
bool find_move(Position& pos, int side, const std::string& text, Move& out);

// Every table a make followed by its unmake must give back, list order aside.
struct BoardSnapshot {
    uint8_t board_piece[64], board_color[64];
    uint32_t key_index, key_check, pawn_key;
    int8_t ep_square;
    int16_t last_irreversible_ply, game_ply, has_castled[2], square_move_count[64];
    int8_t piece_count[2], pawn_count[2];
    int16_t material[2], piece_material[2];
    int8_t pawns_on_file[2][8], pawn_rank_sum[2][8];
    uint8_t pawn_attack_count[2][64];  // the sink entry is never read
    int8_t type_count[2][8];
};
BoardSnapshot take_snapshot(Position& pos);
// Names the first field in which two snapshots differ; "" when they are equal.
std::string snapshot_difference(const BoardSnapshot& a, const BoardSnapshot& b);

// Sets type_count from the piece lists, as the search does before it evaluates.
void refresh_type_count(Position& pos);
// Tells whether type_count matches the pieces on the board (entries 1..5).
bool type_count_matches_board(Position& pos);

// Start positions for random play, rich in castling, en passant and promotions: the
// usual perft suite and a few built for the purpose.
extern const std::vector<const char*> random_play_starts;

// Chooses moves at random with a fixed seed, so every run plays the same games. Castling,
// en passant and promotions are picked half of the time they are available, so games
// reach them far more often than uniform play would.
class RandomPlayer {
public:
    explicit RandomPlayer(uint32_t seed) : rng_(seed) {}
    const Move& choose(const std::vector<Move>& moves);
    uint32_t next(uint32_t bound) { return rng_() % bound; }

private:
    std::mt19937 rng_;  // its sequence is fixed by the standard, unlike the distributions
};
