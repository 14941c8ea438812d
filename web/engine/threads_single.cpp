// SPDX-License-Identifier: GPL-3.0-or-later
// threads_single.cpp: the thread layer of the browser build, which searches on one thread
// (a page served without cross-origin isolation has no shared memory for more): no helper
// is ever started, so the main thread's counts and result are the search's.
#include "search/threads.h"

int search_thread_count() { return 1; }
int set_search_threads(int) { return 1; }

void start_helpers(const HelperStart&) {}
void stop_helpers() {}
void helper_copied() {}
bool helpers_stopping() { return false; }
bool helpers_running() { return false; }

uint64_t helper_nodes() { return 0; }
uint64_t helper_table_hits() { return 0; }

static uint64_t main_nodes;
uint64_t main_thread_nodes() { return main_nodes; }
void publish_thread_counts(int id, uint64_t nodes, uint64_t) {
    if (id == 0) main_nodes = nodes;
}
void forget_helper_reports() { main_nodes = 0; }

void publish_helper_result(int, const HelperResult&) {}
HelperResult deepest_helper_result() { return HelperResult{}; }

static int main_depth;
void note_main_iteration(int depth) { main_depth = depth; }
int main_iteration() { return main_depth; }

// The tallies of the helpers' starts, for the native build's tests: none start here.
void note_helper_start(int, int, int) {}
HelperStarts helper_starts() { return HelperStarts{0, 0}; }
void note_helper_hints(bool) {}
int helper_hints_differed() { return 0; }
