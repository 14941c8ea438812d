// SPDX-License-Identifier: GPL-3.0-or-later
// builder.h: the book builder. Plays the main line of each game on the engine's own board,
// hands every position reached to the counter (counter.h), which writes the index and data
// files the engine reads (book_format.h). Also the move reader shared with "show".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../board/board.h"
#include "counter.h"
#include "pgn.h"

// Sets up the board's tables (keys, rays, history) and the start position; no hash tables.
void init_builder_tables();
// Sets a position to the start, ready for read_move (ply 1's move list).
void start_builder_position(Position& pos);

// Finds the move of `side` written as `text` in the current position: standard algebraic
// ("Nbd7", "exd6", "e8=Q", "e8Q", "O-O", "0-0-0") or coordinates ("e2e4", "e7e8q"). Returns
// 1 and fills `out` when exactly one legal move matches, else 0. Uses ply 1's move list.
int read_move(Position& pos, const std::string& text, int side, Move& out);

// Outcome of a game from its Result tag, else from the marker that ended its moves:
// 0 white won, 1 black won, 2 draw, -1 none (unfinished or unknown).
int game_outcome(const PgnGame& game);

// A rating tag as a number; 0 when it is missing, not a number or out of range.
int parse_rating(const std::string& text);

struct BuildOptions {
    int plies = 40;          // half-moves of each game that enter the book
    uint32_t min_games = 1;  // positions seen in fewer games are dropped
    int min_elo = 0;         // 0: no limit; else games with a player below it (or unrated) are skipped
};

struct BuildSummary {
    uint64_t games_read = 0;
    uint64_t games_used = 0;         // games that added at least their outcome to a position
    uint64_t skipped_no_result = 0;  // "*" or no result at all
    uint64_t skipped_rating = 0;     // below --min-elo
    uint64_t skipped_fen = 0;        // a FEN tag the engine cannot play
    uint64_t games_cut = 0;          // ended early at an unreadable or illegal move
    uint64_t positions = 0;          // distinct positions counted
    uint64_t positions_written = 0;
    uint64_t dropped_min_games = 0;
    uint64_t key_collisions = 0;     // positions dropped for sharing a key with a busier one
    uint64_t runs_spilled = 0;       // sorted runs written to temporary files
};

// Plays games on a board of its own and gives, for each game, the positions it reached,
// each once.
class GamePlayer {
public:
    using Warn = std::function<void(const std::string&)>;
    GamePlayer(const BuildOptions& options, Warn warn);

    // Plays one game; the positions it counts for, valid until the next call.
    const std::vector<PositionEvent>& play(const PgnGame& game);
    const BuildSummary& summary() const { return summary_; }

private:
    void play_moves(const PgnGame& game, int side, int outcome, int white_rating, int black_rating);
    void warn_game(const PgnGame& game, const std::string& what);

    BuildOptions options_;
    Warn warn_;
    BuildSummary summary_;
    std::vector<Move> played_;
    std::vector<PositionEvent> events_;
    std::vector<uint16_t> seen_;  // the game's positions by key: their number in events_ + 1
    std::unique_ptr<Position> position_;  // the board the games are played on
};

// The whole build in the calling thread: games in, book out. `memory` 0: no limit (the
// counts stay in memory); else the counts spill to `runs` beyond that many bytes.
class BookBuilder {
public:
    using Warn = GamePlayer::Warn;
    BookBuilder(const BuildOptions& options, Warn warn, size_t memory = 0, RunFiles* runs = nullptr);

    void add_game(const PgnGame& game);
    // Writes the pair to open files (index, data). Call it once, at the end. False on a
    // read or write error (error()).
    bool write(std::FILE* index, std::FILE* data);

    BuildSummary summary() const;
    const std::string& error() const { return error_; }

private:
    BuildOptions options_;
    GamePlayer player_;
    RunFiles* runs_;
    PositionTable table_;
    BookTotals totals_;
    std::string error_;
};

// Text safe to print: control and non-ASCII bytes become '?', cut to 80 bytes.
std::string printable(const std::string& text);
