// SPDX-License-Identifier: GPL-3.0-or-later
// counter.h: counting positions within a memory budget, and writing the book from the
// counts. A PositionTable adds up what the games bring; when it reaches its budget it
// writes its counts, sorted, to a run file and starts again empty. At the end the runs and
// what is left in memory are merged in one pass straight into the index and data files.
// Sums do not depend on the order in which games arrive, so the book is the same bytes
// however the work was split and however often the table was emptied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One position reached in one game (counted once even if the game met it twice).
struct PositionEvent {
    uint32_t check, index;                // key_check and key_index of the position
    uint16_t white_rating, black_rating;  // 0: not rated
    uint8_t side;                         // side to move
    uint8_t outcome;                      // 0 white won, 1 black won, 2 draw
    uint16_t spare;
};
static_assert(sizeof(PositionEvent) == 16);

// Counts for one position (key_check, key_index, side to move). 40 bytes.
struct PositionCount {
    uint32_t check;
    uint32_t index;
    uint32_t white_wins, black_wins, draws;
    uint32_t flags;  // bit 0: black to move; bit 1: the slot is in use
    // Ratings of white's and of black's players: the sum (bits 24-63) and the number of
    // rated games (bits 0-23)
    uint64_t white_ratings, black_ratings;
};
static_assert(sizeof(PositionCount) == 40);

constexpr uint32_t COUNT_BLACK = 1, COUNT_USED = 2;

// Order of counts in runs and in the book: key_check, then key_index, then the side.
inline bool count_before(const PositionCount& a, const PositionCount& b) {
    const uint64_t ka = (uint64_t(a.check) << 32) | a.index, kb = (uint64_t(b.check) << 32) | b.index;
    return ka != kb ? ka < kb : (a.flags & COUNT_BLACK) < (b.flags & COUNT_BLACK);
}
// The same as a type, which the sorts can inline.
struct CountOrder {
    bool operator()(const PositionCount& a, const PositionCount& b) const { return count_before(a, b); }
};

// The sorted run files of one build, in a folder of their own that goes away with them.
class RunFiles {
public:
    // `parent`: where the folder is made ($TMPDIR, --temp), created at the first run.
    explicit RunFiles(std::string parent) : parent_(std::move(parent)) {}
    ~RunFiles() { remove_all(); }
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    // Writes `n` sorted counts as a new run; false with `error` naming the file on failure.
    bool write(const PositionCount* counts, size_t n, std::string& error);
    std::vector<std::string> names() const;
    size_t count() const;
    void remove_all();

private:
    std::string parent_, folder_;
    std::vector<std::string> names_;
    mutable std::mutex mutex_;
};

// An open-addressing table of counts (linear probing, power-of-two size) that grows by
// doubling up to what `budget` bytes allow, growth included, then spills to `runs`.
class PositionTable {
public:
    // `runs` nullptr: never spills, grows as needed.
    PositionTable(size_t budget, RunFiles* runs);
    // Adds the events; false when a run could not be written (error()).
    bool add(const PositionEvent* events, size_t n);
    // Gathers the counts left in memory at the front of the table and sorts them in
    // `parts` slices, each sorted by a thread of its own. Returns the slices.
    std::vector<std::pair<const PositionCount*, size_t>> finish(int parts);

    uint64_t runs_spilled() const { return spilled_; }
    size_t largest_table_bytes() const { return largest_ * sizeof(PositionCount); }
    const std::string& error() const { return error_; }

    // The most slots a budget allows.
    static size_t max_slots(size_t budget);

private:
    void resize(size_t slots);
    bool spill();
    size_t gather();

    // Zeroed pages straight from the system (huge pages where it gives them): a new table
    // costs no clearing pass
    struct Pages {
        PositionCount* at = nullptr;
        size_t bytes = 0;
        ~Pages();
    };
    std::unique_ptr<Pages> pages_;
    PositionCount* table_ = nullptr;
    size_t slots_ = 0, used_ = 0, max_slots_, largest_ = 0;
    RunFiles* runs_;
    uint64_t spilled_ = 0;
    std::string error_;
};

// What the merge found: the same numbers as an in-memory build reports.
struct BookTotals {
    uint64_t positions = 0;          // distinct positions counted
    uint64_t positions_written = 0;
    uint64_t dropped_min_games = 0;
    uint64_t key_collisions = 0;     // positions dropped for sharing a key with a busier one
};

// Merges sorted counts (the run files and the slices in memory) into the book pair:
// equal positions are added up, positions seen in fewer than `min_games` games dropped, and
// of the positions sharing a key the busiest kept. `progress` gets the counts merged so far
// and the total, now and then; returning false from it stops the merge. False on a read or
// write error or a stop, with `error` saying which.
using MergeProgress = std::function<bool(uint64_t done, uint64_t total)>;
bool write_book(const std::vector<std::string>& runs,
                const std::vector<std::pair<const PositionCount*, size_t>>& in_memory, uint32_t min_games,
                size_t buffer_budget, std::FILE* index, std::FILE* data, BookTotals& totals, std::string& error,
                const MergeProgress& progress = nullptr);
