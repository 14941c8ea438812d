// SPDX-License-Identifier: GPL-3.0-or-later
// threads.h: the helper threads of a parallel search (the Threads option). Each helper has
// its own position, searcher, evaluation state and ordering hints, and searches the root
// the main thread has set up; the threads share only the transposition tables, through
// which the helpers' results reach the main thread. The main thread owns the clock, the
// input, the book, the learning file, the output and the move played.
#pragma once

#include <cstdint>

#include "../board/board.h"

constexpr int MAX_THREADS = 256;

// The Threads option: the number of searching threads, the main thread included.
int search_thread_count();
// Creates or joins helpers so that `count` threads search (1..MAX_THREADS); the helpers are
// made once and wait between searches. A thread that cannot be started leaves fewer; the
// number that runs is returned.
int set_search_threads(int count);

// What a helper takes from the main thread when a search starts: the root position with
// its root list, the root driver's window, the limits and the move-ordering hints. The root
// driver (root.cpp) defines it and copies each part by name; the pool only hands it on.
struct HelperStart;
// The search a helper runs (root.cpp): it copies what it reads from `start`, calls
// helper_copied(), and returns once helpers_stopping() is seen.
void helper_think(int id, const HelperStart& start);
// Frees what a helper thread allocated for its searches, as it ends (root.cpp).
void helper_release();

// A helper's last completed iteration: its depth (0 none yet in this search), its score and
// its main line with the moves' flag words, from index 1 (the move found) to the first 0.
struct HelperResult {
    int depth;
    int score;
    uint16_t line[PLY_TABLE_SIZE];
    uint16_t line_flags[PLY_TABLE_SIZE];
};
// The iteration the main thread is searching (0 between searches), for the helpers that
// keep one iteration ahead of it.
void note_main_iteration(int depth);
int main_iteration();
// A helper starts an iteration of `depth` while the main thread searches `main_depth` (0:
// not begun yet); `last` is the search's last iteration. The pool keeps the tally of one
// search for tests: the iterations the helpers started, and how many of them started no
// deeper than the main thread's while a deeper one was still to be searched.
void note_helper_start(int depth, int main_depth, int last);
struct HelperStarts {
    int started;
    int not_ahead;
};
HelperStarts helper_starts();
// A helper, as it starts: whether the move-ordering hints it searches with (killers, history,
// hash move) are the main thread's. helper_hints_differed tells, for tests, how many helpers
// of the last search started from other hints.
void note_helper_hints(bool same);
int helper_hints_differed();
// Helpers: records the result of an iteration just completed.
void publish_helper_result(int id, const HelperResult& result);
// Main thread, once the helpers have stopped: the result of the helper with the deepest
// completed iteration (the higher score between two as deep); depth 0 when none completed one.
HelperResult deepest_helper_result();

// Main thread: wakes every helper on `start` and returns once each has copied it.
void start_helpers(const HelperStart& start);
// Main thread: tells the helpers to stop and waits until each has returned.
void stop_helpers();
// Helpers: the copy of the start is taken; the main thread may change its position again.
void helper_copied();
// Helpers: the main thread has stopped the search.
bool helpers_stopping();
// The nodes and the endgame-table probes the helpers of the running (or last) search have
// counted, as they last told.
uint64_t helper_nodes();
uint64_t helper_table_hits();
// The main thread's node count as it last told it (under a node limit), for the helpers.
uint64_t main_thread_nodes();
// A thread (the main thread as id 0) tells the others its node and table-probe counts.
void publish_thread_counts(int id, uint64_t nodes, uint64_t table_hits);
// The main thread at the start of a search: forgets the counts, results and depth the
// threads told in the last one.
void forget_helper_reports();
// Whether helpers are searching beside the main thread now.
bool helpers_running();
