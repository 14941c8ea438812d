// builder.h: the book builder. Plays the main line of each game on the engine's own board,
// counts results and ratings for every position reached, and writes the index and data
// files the engine reads (book_format.h). Also the move reader shared with "show".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../board/board.h"
#include "pgn.h"

// Sets up the engine's tables (keys, rays, history) with the smallest hash tables.
void init_builder_tables();

// Finds the move of `side` written as `text` in the current position: standard algebraic
// ("Nbd7", "exd6", "e8=Q", "e8Q", "O-O", "0-0-0") or coordinates ("e2e4", "e7e8q"). Returns
// 1 and fills `out` when exactly one legal move matches, else 0. Uses ply 1's move list.
int read_move(const std::string& text, int side, Move& out);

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
};

// Counts for one position (key_check, key_index, side to move). 40 bytes.
struct PositionCount {
    uint32_t check;
    uint32_t index;
    uint32_t white_wins, black_wins, draws;
    uint32_t last_game;  // bit 31: side to move; bits 0-30: the last game that counted here (0: empty)
    // Ratings of white's and of black's players: the sum (bits 24-63) and the number of
    // rated games (bits 0-23; the first 16,777,215 rated games make the average)
    uint64_t white_ratings, black_ratings;
};
static_assert(sizeof(PositionCount) == 40);

class BookBuilder {
public:
    using Warn = std::function<void(const std::string&)>;
    BookBuilder(const BuildOptions& options, Warn warn);

    // Plays one game into the counts; warnings name the game.
    void add_game(const PgnGame& game);
    // Writes the pair to open files (index, data) after dropping rare and colliding
    // positions. Frees the lookup table, so call it once, at the end. False on a write error.
    bool write(std::FILE* index, std::FILE* data);

    const BuildSummary& summary() const { return summary_; }
    uint64_t positions() const { return used_; }

private:
    static constexpr int CHUNK_BITS = 16;
    static constexpr uint32_t CHUNK_SIZE = 1u << CHUNK_BITS;

    PositionCount& entry(uint32_t id);
    PositionCount& find_or_add(uint32_t check, uint32_t index, int side);
    void grow();
    void play_moves(const PgnGame& game, int side, int outcome, int white_rating, int black_rating);
    void warn_game(const PgnGame& game, const std::string& what);

    BuildOptions options_;
    Warn warn_;
    BuildSummary summary_;
    // The counts, in order of first sight, in chunks that never move (3 MB each); and an
    // open-addressing table of their keys and numbers, linear probing, power-of-two size
    std::vector<std::unique_ptr<PositionCount[]>> chunks_;
    std::vector<uint64_t> slots_;
    uint64_t used_ = 0;
    uint32_t game_id_ = 0;
    std::vector<Move> played_;
};

// Text safe to print: control and non-ASCII bytes become '?', cut to 80 bytes.
std::string printable(const std::string& text);
