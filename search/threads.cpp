// SPDX-License-Identifier: GPL-3.0-or-later
// threads.cpp: the helper threads of the parallel search. The helpers are made when the
// Threads option changes and sleep on a condition between searches; a search wakes them
// with a start record, waits until each has copied it, and at its end raises the stop flag
// and waits until each is idle again. Counters the main thread reads while they run (stop,
// nodes) are atomics.
#include "threads.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What a thread tells the others of its search as it goes.
struct ThreadCounts {
    std::atomic<uint64_t> nodes{0};
    std::atomic<uint64_t> table_hits{0};
};

struct HelperPool {
    std::vector<std::thread> threads;        // helper k has id k + 1
    std::mutex lock;
    std::condition_variable wake;            // helpers wait here for a start or for quitting
    std::condition_variable settled;         // the main thread waits here for copies and ends
    uint64_t generation = 0;                 // starts so far; a helper runs once per generation
    bool quitting = false;
    int copied = 0;                          // helpers that copied the current start
    int busy = 0;                            // helpers still searching
    const HelperStart* start = nullptr;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    ThreadCounts counts[MAX_THREADS];        // [0] the main thread's (told under a node limit)
    std::atomic<int> main_depth{0};
    std::atomic<int> ahead_started{0};       // iterations the helpers started (this search)
    std::atomic<int> ahead_not_ahead{0};     // ... no deeper than the main thread's
    std::atomic<int> hints_differed{0};      // helpers that started from other ordering hints
    HelperResult results[MAX_THREADS] = {};  // under `lock`
};

// Made once and never destroyed: a program that exits without joining must not run a
// destructor over threads that still wait.
HelperPool& pool = *new HelperPool;

// A helper's life: it waits for a start it has not run yet (`seen`: the starts made before
// it was), runs it, and waits again until the pool lets it go.
void helper_main(int id, uint64_t seen) {
    for (;;) {
        const HelperStart* start;
        {
            std::unique_lock<std::mutex> guard(pool.lock);
            pool.wake.wait(guard, [&] { return pool.quitting || pool.generation != seen; });
            if (pool.quitting) {
                helper_release();
                return;
            }
            seen = pool.generation;
            start = pool.start;
        }
        helper_think(id, *start);
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.busy--;
        pool.settled.notify_all();
    }
}

}  // namespace

int search_thread_count() { return int(pool.threads.size()) + 1; }

int set_search_threads(int count) {
    if (count < 1) count = 1;
    if (count > MAX_THREADS) count = MAX_THREADS;
    // 1. Fewer: every helper ends (they are idle between searches), then the wanted ones start
    if (int(pool.threads.size()) + 1 != count) {
        {
            std::lock_guard<std::mutex> guard(pool.lock);
            pool.quitting = true;
        }
        pool.wake.notify_all();
        for (std::thread& t : pool.threads) t.join();
        pool.threads.clear();
        pool.quitting = false;
    }
    // 2. The helpers, ids 1 .. count - 1
    while (int(pool.threads.size()) + 1 < count) {
        const int id = int(pool.threads.size()) + 1;
        try {
            pool.threads.emplace_back(helper_main, id, pool.generation);
        } catch (...) {
            break;
        }
    }
    return search_thread_count();
}

void start_helpers(const HelperStart& start) {
    if (pool.threads.empty()) return;
    std::unique_lock<std::mutex> guard(pool.lock);
    pool.start = &start;
    pool.copied = 0;
    pool.busy = int(pool.threads.size());
    pool.stopping.store(false, std::memory_order_relaxed);
    pool.running.store(true, std::memory_order_relaxed);
    pool.generation++;
    pool.wake.notify_all();
    pool.settled.wait(guard, [] { return pool.copied == int(pool.threads.size()); });
}

void stop_helpers() {
    if (!pool.running.load(std::memory_order_relaxed)) return;
    pool.stopping.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> guard(pool.lock);
    pool.settled.wait(guard, [] { return pool.busy == 0; });
    pool.running.store(false, std::memory_order_relaxed);
}

void helper_copied() {
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.copied++;
    pool.settled.notify_all();
}

bool helpers_stopping() { return pool.stopping.load(std::memory_order_relaxed); }

bool helpers_running() { return pool.running.load(std::memory_order_relaxed); }

// The sum of one count over the helpers.
static uint64_t helper_sum(std::atomic<uint64_t> ThreadCounts::*count) {
    uint64_t total = 0;
    for (size_t id = 1; id <= pool.threads.size(); id++) total += (pool.counts[id].*count).load(std::memory_order_relaxed);
    return total;
}

uint64_t helper_nodes() { return helper_sum(&ThreadCounts::nodes); }

uint64_t helper_table_hits() { return helper_sum(&ThreadCounts::table_hits); }

uint64_t main_thread_nodes() { return pool.counts[0].nodes.load(std::memory_order_relaxed); }

void publish_thread_counts(int id, uint64_t nodes, uint64_t table_hits) {
    pool.counts[id].nodes.store(nodes, std::memory_order_relaxed);
    pool.counts[id].table_hits.store(table_hits, std::memory_order_relaxed);
}

void forget_helper_reports() {
    std::lock_guard<std::mutex> guard(pool.lock);
    for (size_t id = 0; id <= pool.threads.size(); id++) {
        publish_thread_counts(int(id), 0, 0);
        pool.results[id].depth = 0;
    }
    pool.main_depth.store(0, std::memory_order_relaxed);
    pool.ahead_started.store(0, std::memory_order_relaxed);
    pool.ahead_not_ahead.store(0, std::memory_order_relaxed);
    pool.hints_differed.store(0, std::memory_order_relaxed);
}

void publish_helper_result(int id, const HelperResult& result) {
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.results[id] = result;
}

HelperResult deepest_helper_result() {
    std::lock_guard<std::mutex> guard(pool.lock);
    HelperResult best{};
    for (size_t id = 1; id <= pool.threads.size(); id++) {
        const HelperResult& r = pool.results[id];
        if (r.depth > best.depth || (r.depth == best.depth && r.depth > 0 && r.score > best.score)) best = r;
    }
    return best;
}

void note_main_iteration(int depth) { pool.main_depth.store(depth, std::memory_order_relaxed); }

int main_iteration() { return pool.main_depth.load(std::memory_order_relaxed); }

void note_helper_start(int depth, int main_depth, int last) {
    pool.ahead_started.fetch_add(1, std::memory_order_relaxed);
    if (depth <= main_depth && main_depth < last) pool.ahead_not_ahead.fetch_add(1, std::memory_order_relaxed);
}

HelperStarts helper_starts() {
    return HelperStarts{pool.ahead_started.load(std::memory_order_relaxed), pool.ahead_not_ahead.load(std::memory_order_relaxed)};
}

void note_helper_hints(bool same) {
    if (!same) pool.hints_differed.fetch_add(1, std::memory_order_relaxed);
}

int helper_hints_differed() { return pool.hints_differed.load(std::memory_order_relaxed); }
