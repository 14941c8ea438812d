// SPDX-License-Identifier: GPL-3.0-or-later
// Live play as a GUI sees it: input answered while the engine thinks, "stop" and "quit"
// ending a search with a legal move, pondering released by "ponderhit" or "stop", searches
// that end by themselves holding their answer, and the clock limits of "go". Legal moves
// come from Stockfish where it is installed; times are checked loosely, the machine is shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "engine_session.h"
#include "legal_moves.h"

namespace {

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The move of a bestmove line ("" when there is none).
std::string move_of(const std::string& bestmove_line) {
    if (bestmove_line.compare(0, 9, "bestmove ") != 0) return "";
    const size_t end = bestmove_line.find(' ', 9);
    return bestmove_line.substr(9, end == std::string::npos ? std::string::npos : end - 9);
}

// The word after `key` in an info line, as a number (-1 when missing).
long long info_value(const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + " ");
    return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + key.size() + 2);
}

// True when `move` is legal after the "position" command.
::testing::AssertionResult legal_after(const std::string& position, const std::string& move) {
    if (legal_moves_of(position).count(move)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << move << "\" is not legal after " << position;
}

// Waits for "bestmove" and gives the milliseconds since `since`.
std::string timed_bestmove(ChildProcess& engine, long long since, long long& ms, int timeout_ms = 4 * REPLY_MS) {
    const std::string line = engine.wait_for("bestmove", timeout_ms);
    ms = now_ms() - since;
    return line;
}

// Reads for `ms` milliseconds and returns the first "bestmove" line seen ("" for none).
std::string bestmove_within(ChildProcess& engine, int ms) { return engine.wait_for("bestmove", ms); }

std::unique_ptr<ChildProcess> ready_engine(const std::string& position) {
    auto engine = start_engine();
    engine->send("uci");
    engine->send("isready");
    engine->wait_for("readyok", REPLY_MS);
    engine->send(position);
    return engine;
}

const std::string KIWIPETE = "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// ---------------------------------------------------------------------------------------
// "isready" and "stop" during a running search
// ---------------------------------------------------------------------------------------

TEST(LivePlay, IsreadyIsAnsweredPromptlyAndTheSearchGoesOn) {
    auto engine = ready_engine("position startpos moves e2e4 c7c5");
    engine->send("go infinite");
    ASSERT_NE(engine->wait_for("info", REPLY_MS), "") << "the search shows no progress";
    pause_ms(300);
    const long long sent = now_ms();
    engine->send("isready");
    std::vector<std::string> seen;
    ASSERT_EQ(engine->wait_for("readyok", REPLY_MS, &seen), "readyok");
    EXPECT_LT(now_ms() - sent, 2000) << "a few hundred milliseconds expected";
    // Still searching: more progress, no answer
    seen.clear();
    EXPECT_NE(engine->wait_for("info", REPLY_MS, &seen), "");
    for (const std::string& l : seen) EXPECT_NE(l.compare(0, 8, "bestmove"), 0) << l;
    engine->send("stop");
    EXPECT_NE(engine->wait_for("bestmove", REPLY_MS), "");
}

struct StopCase {
    const char* name;
    std::string position;
    int think_ms;  // before "stop"; 0 stops it in its first iterations
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopDuringSearch : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopDuringSearch, AnswersALegalMove) {
    const StopCase& c = GetParam();
    auto engine = ready_engine(c.position);
    engine->send("go infinite");
    if (c.think_ms) pause_ms(c.think_ms);
    const long long sent = now_ms();
    engine->send("stop");
    long long ms;
    const std::string line = timed_bestmove(*engine, sent, ms, REPLY_MS);
    ASSERT_NE(line, "") << "no bestmove after stop";
    EXPECT_TRUE(legal_after(c.position, move_of(line)));
    EXPECT_LT(ms, 3000) << "stop is acted on at the next poll";
}

INSTANTIATE_TEST_SUITE_P(
    Positions, StopDuringSearch,
    ::testing::Values(StopCase{"StartAtOnce", "position startpos", 0},
                      StopCase{"StartAfterAWhile", "position startpos", 400},
                      StopCase{"KiwipeteAtOnce", KIWIPETE, 0},
                      StopCase{"KiwipeteAfterAWhile", KIWIPETE, 700},
                      StopCase{"InCheck", "position fen 4k3/8/8/8/8/8/3q4/4K2R w K - 0 1", 300},
                      StopCase{"Promotion", "position fen 8/3P1k2/8/8/8/8/5K2/8 w - - 0 1", 300},
                      StopCase{"AfterMoves", "position startpos moves d2d4 g8f6 c2c4 e7e6 b1c3 f8b4", 300}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------
// Pondering
// ---------------------------------------------------------------------------------------

// The GUI's guess was right: "ponderhit" puts the search under the clock, counted from
// "go", so with a short clock and the time already spent the answer comes soon.
TEST(LivePlay, PonderhitThenAnswersUnderTheClock) {
    const std::string position = "position startpos moves e2e4 e7e5 g1f3";
    auto engine = ready_engine(position);
    engine->send("go ponder wtime 5000 btime 5000 winc 50 binc 50");
    EXPECT_EQ(bestmove_within(*engine, 1000), "") << "answered while pondering";
    engine->send("isready");
    EXPECT_EQ(engine->wait_for("readyok", REPLY_MS), "readyok");
    const long long sent = now_ms();
    engine->send("ponderhit");
    long long ms;
    const std::string line = timed_bestmove(*engine, sent, ms, REPLY_MS);
    ASSERT_NE(line, "");
    EXPECT_TRUE(legal_after(position, move_of(line)));
    EXPECT_LT(ms, 5000) << "thought past its clock after ponderhit";
}

// The guess was wrong: "stop" gives an answer that the GUI throws away, and the engine then
// searches the real position normally.
TEST(LivePlay, PonderMissStopThenTheRealPosition) {
    auto engine = ready_engine("position startpos moves e2e4 e7e5 g1f3 b8c6");
    engine->send("go ponder wtime 5000 btime 5000");
    EXPECT_EQ(bestmove_within(*engine, 500), "");
    engine->send("stop");
    ASSERT_NE(engine->wait_for("bestmove", REPLY_MS), "");
    const std::string real = "position startpos moves e2e4 e7e5 g1f3 g8f6";
    engine->send(real);
    engine->send("go wtime 5000 btime 5000");
    const std::string line = engine->wait_for("bestmove", 4 * REPLY_MS);
    ASSERT_NE(line, "");
    EXPECT_TRUE(legal_after(real, move_of(line)));
}

// A ponder or infinite search that ends by itself (mate found, one legal move, no legal
// move) keeps its answer until the GUI releases it, answering "isready" meanwhile; then it
// answers at once.
struct HeldAnswerCase {
    const char* name;
    std::string position;
    std::string go, release, answer;
};
void PrintTo(const HeldAnswerCase& c, std::ostream* os) { *os << c.name; }

class HeldAnswer : public ::testing::TestWithParam<HeldAnswerCase> {};

TEST_P(HeldAnswer, NothingUntilReleasedThenAtOnce) {
    const HeldAnswerCase& c = GetParam();
    auto engine = ready_engine(c.position);
    engine->send(c.go);
    EXPECT_EQ(bestmove_within(*engine, 1500), "") << "answered before " << c.release;
    engine->send("isready");
    EXPECT_EQ(engine->wait_for("readyok", REPLY_MS), "readyok");
    EXPECT_EQ(bestmove_within(*engine, 300), "") << "isready released the answer";
    const long long sent = now_ms();
    engine->send(c.release);
    long long ms;
    const std::string line = timed_bestmove(*engine, sent, ms, REPLY_MS);
    EXPECT_EQ(line.substr(0, c.answer.size()), c.answer) << line;
    EXPECT_LT(ms, 2000) << "the finished search should answer at once";
    // The engine is ready for the next command
    engine->send("isready");
    EXPECT_EQ(engine->wait_for("readyok", REPLY_MS), "readyok");
}

const std::string MATE_IN_ONE = "position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
const std::string ONE_LEGAL_MOVE = "position fen k7/8/8/p7/8/P7/5q2/7K w - - 0 1";
const std::string CHECKMATED = "position fen k7/8/8/8/8/8/1r6/r5K1 w - - 0 1";
const std::string STALEMATE = "position fen 7k/8/8/8/8/6q1/8/7K w - - 0 1";

INSTANTIATE_TEST_SUITE_P(
    EndedByItself, HeldAnswer,
    ::testing::Values(
        HeldAnswerCase{"PonderMateInOneStop", MATE_IN_ONE, "go ponder wtime 60000 btime 60000", "stop", "bestmove a1a8"},
        HeldAnswerCase{"PonderMateInOnePonderhit", MATE_IN_ONE, "go ponder wtime 60000 btime 60000", "ponderhit",
                       "bestmove a1a8"},
        HeldAnswerCase{"InfiniteMateInOne", MATE_IN_ONE, "go infinite", "stop", "bestmove a1a8"},
        HeldAnswerCase{"PonderOneLegalMove", ONE_LEGAL_MOVE, "go ponder wtime 60000 btime 60000", "stop",
                       "bestmove a3a4"},
        HeldAnswerCase{"InfiniteOneLegalMove", ONE_LEGAL_MOVE, "go infinite", "stop", "bestmove a3a4"},
        HeldAnswerCase{"InfiniteCheckmated", CHECKMATED, "go infinite", "stop", "bestmove"},
        HeldAnswerCase{"PonderStalemate", STALEMATE, "go ponder wtime 60000 btime 60000", "stop", "bestmove"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------
// Limits of "go"
// ---------------------------------------------------------------------------------------

TEST(LivePlay, MovetimeUsesAboutItsTime) {
    auto engine = ready_engine("position startpos moves e2e4 e7e5");
    const long long sent = now_ms();
    engine->send("go movetime 500");
    long long ms;
    ASSERT_NE(timed_bestmove(*engine, sent, ms), "");
    EXPECT_GE(ms, 400) << "stopped long before its movetime";
    EXPECT_LT(ms, 3000) << "about half a second expected";
}

// Under a clock the answer comes within the clock of the side to move, and a search with
// the whole control for one move uses a good part of it.
struct ClockCase {
    const char* name;
    std::string position, go;
    int at_most_ms, at_least_ms;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class UnderTheClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(UnderTheClock, AnswersWithinItsClock) {
    const ClockCase& c = GetParam();
    auto engine = ready_engine(c.position);
    const long long sent = now_ms();
    engine->send(c.go);
    long long ms;
    ASSERT_NE(timed_bestmove(*engine, sent, ms), "");
    EXPECT_LT(ms, c.at_most_ms);
    EXPECT_GE(ms, c.at_least_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, UnderTheClock,
    ::testing::Values(
        ClockCase{"OneSecondLeft", "position startpos", "go wtime 1000 btime 1000", 1000, 0},
        ClockCase{"BlackReadsItsOwnClock", "position startpos moves e2e4", "go wtime 600000 btime 1000", 1000, 0},
        ClockCase{"IncrementOnAShortClock", "position startpos moves d2d4", "go wtime 9000 btime 2000 winc 500 binc 500",
                  2000, 0},
        ClockCase{"LastMoveBeforeTheControl", "position startpos", "go wtime 2000 btime 2000 movestogo 1", 2000, 500},
        ClockCase{"EmptyClocks", "position startpos", "go wtime 0 btime 0", 1000, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// A GUI that sends the next position and "go" before the answer to the last "go" gets an
// answer for each, each for its own position: the lines that come during a search wait for
// it to end and are then acted on in order.
TEST(LivePlay, CommandsDuringASearchAreActedOnAfterIt) {
    auto engine = ready_engine("position startpos");
    const std::string second = "position fen 4k3/8/8/8/8/8/8/R3K3 w Q - 0 1";
    engine->send("go depth 9\n" + second + "\nsetoption name MultiPV value 2\ngo depth 1");
    std::vector<std::string> seen;
    const std::string first_answer = engine->wait_for("bestmove", 4 * REPLY_MS, &seen);
    EXPECT_TRUE(legal_after("position startpos", move_of(first_answer)));
    seen.clear();
    const std::string second_answer = engine->wait_for("bestmove", 4 * REPLY_MS, &seen);
    ASSERT_NE(second_answer, "") << "one answer for two go commands";
    EXPECT_TRUE(legal_after(second, move_of(second_answer)));
    bool two_lines = false;  // the option set during the first search holds for the second
    for (const std::string& l : seen) two_lines = two_lines || l.find(" multipv 2 ") != std::string::npos;
    EXPECT_TRUE(two_lines);
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
}

// Every limit holds from the first node, also where the one-ply pass alone would run for
// minutes (queens everywhere: checks and captures without end): the clock's ceiling, a fixed
// time and a node count end it in time, and the move played is a legal one.
struct FirstNodeCase {
    const char* name;
    std::string go;
    int at_most_ms;
};
void PrintTo(const FirstNodeCase& c, std::ostream* os) { *os << c.name; }

class LimitFromTheFirstNode : public ::testing::TestWithParam<FirstNodeCase> {};

TEST_P(LimitFromTheFirstNode, EndsAnExplodingFirstIterationInTime) {
    const FirstNodeCase& c = GetParam();
    const std::string queens = "position fen qqqqkqqq/qqqqqqqq/8/8/8/8/QQQQQQQQ/QQQQKQQQ w - - 0 1";
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        auto engine = ready_engine(queens);
        engine->send(std::string("setoption name Threads value ") + threads);
        const long long sent = now_ms();
        engine->send(c.go);
        long long ms;
        const std::string line = timed_bestmove(*engine, sent, ms, c.at_most_ms + 5000);
        ASSERT_NE(line, "") << "no answer";
        EXPECT_LT(ms, c.at_most_ms) << line;
        EXPECT_TRUE(legal_after(queens, move_of(line)));
        engine->send("quit");
        EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LimitFromTheFirstNode,
    ::testing::Values(FirstNodeCase{"Clock", "go wtime 5000 btime 5000", 5000},
                      FirstNodeCase{"Movetime", "go movetime 1000", 3000},
                      FirstNodeCase{"Nodes", "go nodes 20000", 3000}),
    [](const auto& row) { return std::string(row.param.name); });

// "go nodes N" ends by itself; a larger N searches deeper. The nodes shown are the nodes
// searched: the last line before "bestmove" shows the limit, or a few more (the moves a
// node counts and prunes before it reaches the next check), never twice the count.
TEST(LivePlay, GoNodesStopsAtItsLimit) {
    int depth_reached[2] = {0, 0};
    const long long limits[2] = {20000, 1000000};
    for (int i = 0; i < 2; i++) {
        auto engine = ready_engine(KIWIPETE);
        engine->send("go nodes " + std::to_string(limits[i]));
        std::vector<std::string> seen;
        ASSERT_NE(engine->wait_for("bestmove", 4 * REPLY_MS, &seen), "") << limits[i];
        long long last_nodes = 0;
        for (const std::string& l : seen) {
            depth_reached[i] = std::max<int>(depth_reached[i], int(info_value(l, "depth")));
            if (l.rfind("info depth ", 0) == 0) last_nodes = info_value(l, "nodes");
            EXPECT_LE(info_value(l, "nodes"), limits[i] + 200) << l;
        }
        EXPECT_GE(last_nodes, limits[i]);
    }
    EXPECT_LT(depth_reached[0], depth_reached[1]);
}

// ---------------------------------------------------------------------------------------
// "quit" while thinking
// ---------------------------------------------------------------------------------------

struct QuitCase {
    const char* name;
    std::string position, go;
    int think_ms;
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitWhileThinking : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitWhileThinking, AnswersAndExitsWithCodeZero) {
    const QuitCase& c = GetParam();
    auto engine = ready_engine(c.position);
    engine->send(c.go);
    pause_ms(c.think_ms);
    const long long sent = now_ms();
    engine->send("quit");
    EXPECT_NE(engine->wait_for("bestmove", REPLY_MS), "");
    EXPECT_EQ(engine->wait_exit(REPLY_MS), 0);
    EXPECT_LT(now_ms() - sent, 5000) << "quit should end the process promptly";
}

INSTANTIATE_TEST_SUITE_P(Searches, QuitWhileThinking,
                         ::testing::Values(QuitCase{"Pondering", "position startpos moves e2e4", "go ponder wtime 60000 btime 60000", 400},
                                           QuitCase{"ClockSearch", KIWIPETE, "go wtime 600000 btime 600000", 400},
                                           QuitCase{"HeldInfiniteAnswer", MATE_IN_ONE, "go infinite", 800},
                                           QuitCase{"HeldPonderAnswer", ONE_LEGAL_MOVE, "go ponder wtime 1000 btime 1000", 800}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
