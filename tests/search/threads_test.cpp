// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel search does what its helpers are there for: a helper keeps one iteration
// ahead of the main thread, the move of the deepest iteration any thread completed is the
// one played, and a helper orders its moves from the main thread's hints. think runs on
// the test's thread as the main thread, with one helper beside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "search/search.h"
#include "search/threads.h"
#include "shell/shell.h"
#include "support/board_helpers.h"
#include "support/search_state.h"

namespace {

const char* const middle_games[] = {
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "2r2rk1/1b2qppp/p3pn2/1p6/3N4/1BP1Q3/PP3PPP/3RR1K1 w - - 0 18",
};

// Positions whose best move changes from one iteration to the next, more than once.
const char* const deepening_changes[] = {
    "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 0 1",
    "r2q1rk1/4bppp/p2p4/2pP4/3pP3/3Q4/PP1B1PPP/R3R1K1 w - - 0 1",
    "2r2rk1/1b2qppp/p3pn2/1p6/3N4/1BP1Q3/PP3PPP/3RR1K1 w - - 0 18",
};

// The coordinate text of a packed move in the position (the flags pick a promotion piece).
std::string packed_text(Position& pos, uint16_t move, uint16_t flags) {
    Move m{};
    m.from = uint8_t(packed_from(move)), m.to = uint8_t(packed_to(move)), m.flags = flags;
    return move_string(pos, m);
}

// The move of the "bestmove" line of think's output.
std::string bestmove_of(const std::string& out) {
    const size_t at = out.rfind("bestmove ");
    if (at == std::string::npos) return "";
    return out.substr(at + 9, out.find_first_of(" \n", at + 9) - at - 9);
}

class ParallelThink : public ::testing::Test {
protected:
    Position pos;  // the main thread's position
    SearchSettingsGuard settings_;
    void SetUp() override {
        start_search_test(pos, middle_games[0]);  // the tables, made once, on this thread
        ASSERT_EQ(set_search_threads(2), 2);
    }
    void TearDown() override { set_search_threads(1); }
};

// With two threads the helper starts every iteration deeper than the one the main thread is
// searching, as long as a deeper one is left: the threads spread over two depths.
TEST_F(ParallelThink, TheHelperStartsEachIterationAheadOfTheMainThread) {
    for (const char* fen : middle_games) {
        SCOPED_TRACE(fen);
        start_search_test(pos, fen);
        think_to_depth(pos, 5);
        const HelperStarts starts = helper_starts();
        EXPECT_GT(starts.started, 0);
        EXPECT_EQ(starts.not_ahead, 0);
    }
}

// Each helper orders its moves from the main thread's hints: the killers and history the
// main thread's set-up and one-ply pass left, not those of its own last search (nor the
// empty tables of a new thread).
TEST_F(ParallelThink, HelpersStartFromTheMainThreadsOrderingHints) {
    for (const char* fen : middle_games) {
        SCOPED_TRACE(fen);
        start_search_test(pos, fen);
        think_to_depth(pos, 3);
        EXPECT_GT(helper_starts().started, 0);
        EXPECT_EQ(helper_hints_differed(), 0);
    }
}

// The main thread of a search run on a thread of its own, stopped through standard input
// (a pipe) the moment a helper has completed the iteration the main thread is still
// searching. Afterwards the main thread's last completed iteration and what it printed.
struct StoppedSearch {
    int completed_iteration = 0;
    uint16_t completed_move = 0;
    uint16_t pv[PLY_TABLE_SIZE] = {};
    std::string out;
};
StoppedSearch search_until_a_helper_is_ahead(const char* fen) {
    StoppedSearch r;
    int p[2];
    if (pipe(p) != 0) return r;
    const int saved_stdin = dup(0);
    dup2(p[0], 0);
    close(p[0]);
    reset_input();
    std::atomic<bool> done{false};
    forget_helper_reports();  // nothing of the last search is read as this one's
    testing::internal::CaptureStdout();
    std::thread main_thread([&] {
        // This thread's own evaluation caches, as a helper's; then a search to depth 30
        own_evaluation_caches(100000);
        std::unique_ptr<Position> pos(new Position);
        start_search_test(*pos, fen);
        searcher.input_blocked = 0;
        // A node limit far away makes the main thread read its input every thousand nodes
        searcher.go_mode = GO_DEPTH, searcher.timed_search = 0, searcher.max_depth = 30;
        searcher.node_limit = 4000000000u, searcher.pondering = 0;
        think(*pos, pos->side_to_move);
        r.completed_iteration = searcher.completed_iteration, r.completed_move = searcher.completed_move;
        std::memcpy(r.pv, searcher.pv_moves, sizeof r.pv);
        std::free(searcher.multipv_lines);  // this thread's own rows and caches
        searcher.multipv_lines = nullptr;
        release_evaluation_caches();
        done = true;
    });
    // "stop" once a helper completed the main thread's current iteration (from iteration 5
    // on, where "stop" acts at once), or once the main thread reaches iteration 10
    while (!done) {
        const int main_now = main_iteration();
        if (main_now >= 10 || (main_now >= 5 && deepest_helper_result().depth >= main_now)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (write(p[1], "stop\n", 5) != 5) ADD_FAILURE() << "stop not sent";
    main_thread.join();
    r.out = testing::internal::GetCapturedStdout();
    close(p[1]);
    dup2(saved_stdin, 0);
    close(saved_stdin);
    reset_input();
    return r;
}

// A helper that completed a deeper iteration than the main thread, and found another move
// there, has its move played, with its line as the main line. The positions change their
// best move between two iterations; the search stops while a helper is one ahead.
TEST_F(ParallelThink, TheDeepestCompletedIterationIsPlayed) {
    int another_move = 0;
    for (int run = 0; run < 30 && another_move < 2; run++) {
        const char* fen = deepening_changes[run % 3];
        const StoppedSearch r = search_until_a_helper_is_ahead(fen);
        const HelperResult h = deepest_helper_result();
        if (h.depth <= r.completed_iteration || h.line[1] == r.completed_move) continue;
        another_move++;
        SCOPED_TRACE(fen);
        start_search_test(pos, fen);
        EXPECT_EQ(bestmove_of(r.out), packed_text(pos, h.line[1], h.line_flags[1])) << r.out;
        for (int p = 1; p < PLY_TABLE_SIZE && h.line[p] != 0; p++) EXPECT_EQ(r.pv[p], h.line[p]) << p;
    }
    EXPECT_GE(another_move, 1) << "no search stopped with a helper ahead on another move";
}

}  // namespace
