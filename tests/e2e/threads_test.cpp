// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel search as a GUI drives it: every kind of "go" with Threads above 1 answers a
// legal move within its limits, input during the search is handled as with one thread,
// the thread count changes between searches, "quit" joins the helpers; and a Hash the
// machine cannot give is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "engine_session.h"
#include "legal_moves.h"

namespace {

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The move of a bestmove line.
std::string move_of(const std::string& line) {
    if (line.rfind("bestmove ", 0) != 0) return "";
    const size_t end = line.find(' ', 9);
    return line.substr(9, end == std::string::npos ? std::string::npos : end - 9);
}

// The node count of the last info line that has one; -1 when none.
long long last_nodes(const std::vector<std::string>& lines) {
    long long nodes = -1;
    for (const std::string& l : lines) {
        const size_t at = l.find(" nodes ");
        if (l.rfind("info ", 0) == 0 && at != std::string::npos) nodes = std::atoll(l.c_str() + at + 7);
    }
    return nodes;
}

struct GoCase {
    const char* name;
    std::string position;
    std::string go;
    const char* release;  // sent after release_ms ("" none): stop, ponderhit
    int release_ms;
    long long most_ms;    // the answer must come within this after "go"
};
void PrintTo(const GoCase& c, std::ostream* os) { *os << c.name; }

const std::string KIWIPETE = "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
const std::string BACK_RANK = "position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";  // Rd8 mates

class ParallelGo : public ::testing::TestWithParam<GoCase> {};

TEST_P(ParallelGo, AnswersALegalMoveWithinItsLimits) {
    const GoCase& c = GetParam();
    for (const char* threads : {"2", "3"}) {
        SCOPED_TRACE(threads);
        auto engine = start_engine();
        engine->send(std::string("setoption name Threads value ") + threads);
        ASSERT_EQ(lines_before_readyok(*engine), std::vector<std::string>{});
        engine->send(c.position);
        const long long start = now_ms();
        engine->send(c.go);
        if (*c.release) {
            pause_ms(c.release_ms);
            engine->send("isready");
            EXPECT_EQ(engine->wait_for("readyok", REPLY_MS), "readyok");
            engine->send(c.release);
        }
        std::vector<std::string> seen;
        const std::string line = engine->wait_for("bestmove", 4 * REPLY_MS, &seen);
        const long long took = now_ms() - start;
        ASSERT_NE(line, "");
        EXPECT_LE(took, c.most_ms) << line;
        EXPECT_EQ(legal_moves_of(c.position).count(move_of(line)), 1u) << line;
        if (c.go.find("nodes") != std::string::npos) {
            // Every thread's nodes count towards the limit; a helper tells its count every
            // thousand nodes, so the total passes the limit by little
            const long long limit = std::atoll(c.go.c_str() + c.go.find("nodes") + 6);
            EXPECT_GE(last_nodes(seen), limit * 9 / 10) << line;
            EXPECT_LE(last_nodes(seen), limit + 20000) << line;
        }
        if (c.go.find("mate") != std::string::npos) {
            EXPECT_EQ(move_of(line), "d1d8");
        }
        engine->send("quit");
        EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ParallelGo,
    ::testing::Values(GoCase{"Depth", "position startpos moves e2e4", "go depth 9", "", 0, 4 * REPLY_MS},
                      GoCase{"Nodes", KIWIPETE, "go nodes 300000", "", 0, 4 * REPLY_MS},
                      GoCase{"Movetime", KIWIPETE, "go movetime 400", "", 0, 400 + REPLY_MS},
                      GoCase{"Clock", "position startpos", "go wtime 2000 btime 2000 winc 20 binc 20", "", 0, 2000},
                      GoCase{"Mate", BACK_RANK, "go mate 2", "", 0, 4 * REPLY_MS},
                      GoCase{"InfiniteThenStop", KIWIPETE, "go infinite", "stop", 500, 500 + REPLY_MS},
                      GoCase{"PonderThenPonderhit", "position startpos moves d2d4 d7d5",
                             "go ponder wtime 1500 btime 1500", "ponderhit", 300, 300 + 1500},
                      GoCase{"PonderThenStop", KIWIPETE, "go ponder wtime 60000 btime 60000", "stop", 400,
                             400 + REPLY_MS}),
    [](const testing::TestParamInfo<GoCase>& info) { return std::string(info.param.name); });

TEST(ParallelSearch, ThreadsChangeBetweenSearchesAndQuitJoinsTheHelpers) {
    auto engine = start_engine();
    for (const char* threads : {"4", "1", "2", "256", "0"}) {
        SCOPED_TRACE(threads);
        engine->send(std::string("setoption name Threads value ") + threads);
        engine->send("position startpos moves g1f3");
        engine->send("go depth 7");
        EXPECT_NE(move_of(engine->wait_for("bestmove", 4 * REPLY_MS)), "");
    }
    // A search still running when "quit" arrives: the engine answers and ends
    engine->send("setoption name Threads value 3");
    engine->send("go infinite");
    pause_ms(200);
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

// What the main thread alone does with one thread it still does with helpers beside it:
// the MultiPV rows of its last report, and the endgame tables' moves at the root.
TEST(ParallelSearch, MultiPvRowsAndTableMovesAreTheMainThreads) {
    auto engine = start_engine();
    engine->send("setoption name Threads value 3");
    engine->send("setoption name MultiPV value 3");
    engine->send(KIWIPETE);
    engine->send("go depth 8");
    std::vector<std::string> seen;
    const std::string line = engine->wait_for("bestmove", 4 * REPLY_MS, &seen);
    EXPECT_EQ(legal_moves_of(KIWIPETE).count(move_of(line)), 1u) << line;
    std::set<std::string> rows;
    for (const std::string& l : seen)
        for (const char* row : {" multipv 1 ", " multipv 2 ", " multipv 3 "})
            if (l.find(row) != std::string::npos && l.find(" depth 8 ") != std::string::npos) rows.insert(row);
    EXPECT_EQ(rows.size(), 3u);

    // King and rook against king: only a move that keeps the win is played, and the
    // helpers' probes are answered too
    engine->send("setoption name MultiPV value 1");
    engine->send(std::string("setoption name SyzygyPath value ") + TAMSK_SYZYGY_DATA);
    const std::string krk = "position fen 8/8/8/4k3/8/8/8/R3K3 w - - 0 1";
    engine->send(krk);
    engine->send("go depth 10");
    seen.clear();
    const std::string won = engine->wait_for("bestmove", 4 * REPLY_MS, &seen);
    EXPECT_EQ(legal_moves_of(krk).count(move_of(won)), 1u) << won;
    bool table_hits = false;
    for (const std::string& l : seen) table_hits = table_hits || l.find(" tbhits ") != std::string::npos;
    EXPECT_TRUE(table_hits);
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

// The bench on several threads ends with its total; on one thread the total is the
// signature of the default bench at depth 6.
TEST(ParallelSearch, BenchRunsOnTheThreadsAsked) {
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        auto engine = start_engine({"bench", "6", threads});
        const std::string out = engine->read_all(8 * REPLY_MS);
        EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
        const size_t at = out.rfind("Nodes searched: ");
        ASSERT_NE(at, std::string::npos) << out.substr(0, 300);
        const long long total = std::atoll(out.c_str() + at + 16);
        if (std::string(threads) == "1")
            EXPECT_EQ(total, 514566);
        else
            EXPECT_GT(total, 0);
    }
}

// Under an address-space limit the engine refuses a Hash it cannot hold, says so, and keeps
// searching on the tables it has; a Hash within the limit is taken.
TEST(Hash, MoreThanTheMachineCanGiveIsRefusedAndTheTablesStay) {
#ifdef TAMSK_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    ChildProcess engine({"/bin/sh", "-c", std::string("ulimit -v 1500000 && exec ") + TAMSK_BINARY});
    ASSERT_TRUE(engine.running());
    ASSERT_EQ(lines_before_readyok(engine), std::vector<std::string>{});
    for (const char* mb : {"4096", "65536", "100000"}) {
        SCOPED_TRACE(mb);
        engine.send(std::string("setoption name Hash value ") + mb);
        const std::vector<std::string> said = lines_before_readyok(engine);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].rfind("info string Hash ", 0), 0u) << said[0];
        EXPECT_NE(said[0].find("Hash stays at 16 MB"), std::string::npos) << said[0];
    }
    engine.send("setoption name Hash value 600");
    EXPECT_EQ(lines_before_readyok(engine), std::vector<std::string>{});
    engine.send("position startpos");
    engine.send("go depth 6");
    EXPECT_NE(move_of(engine.wait_for("bestmove", 4 * REPLY_MS)), "");
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

}  // namespace
